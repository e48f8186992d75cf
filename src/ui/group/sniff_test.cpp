/*
 * Checks the classification on byte strings in memory, then the file functions on real paths. The
 * table goes through KindOfHead, and two direct calls pin the content type of XML and of control
 * bytes. The second test makes a picture, a text file and a FIFO in a temporary folder and also
 * asks about a folder, a missing path and a device.
 */
#include "ui/group/sniff.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "base/tempdir.h"

namespace zuv::ui {
namespace {

// The length is exactly kSniffBytes, the condition for forgiving an unfinished last character.
std::string cutHead() {
  // 510 ASCII bytes, then the first two bytes of a three-byte character.
  return std::string(510, 'a') + "\xE2\x82";
}

TEST(SniffTest, KindsByHead) {
  using namespace std::string_literals;
  // The s suffix keeps the bytes after an embedded NUL, which a plain literal would lose. The pdf
  // case holds only text bytes, so its signature alone makes it Binary. "cut in a short file" ends
  // like cutHead but is five bytes long, so its tail is invalid.
  struct Case {
    std::string name;
    std::string head;
    FileKind want;
  } cases[] = {
      {"png", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, FileKind::Image},
      {"gif", "GIF89a\x01\0\x01\0"s, FileKind::Image},
      {"jpeg", "\xFF\xD8\xFF\xE0\0\x10JFIF"s, FileKind::Image},
      {"webp", "RIFF\x24\0\0\0WEBPVP8 "s, FileKind::Binary},
      {"bmp with binary", "BM\x36\0\0\0\0\0"s, FileKind::Binary},
      {"pdf", "%PDF-1.7\n%text only\n"s, FileKind::Binary},
      {"nul byte", "hello\0world"s, FileKind::Binary},
      {"invalid utf-8", "caf\xE9 au lait"s, FileKind::Binary},
      {"cut at the limit", cutHead(), FileKind::Text},
      {"cut in a short file", "abc\xE2\x82"s, FileKind::Binary},
      {"empty", ""s, FileKind::Text},
      {"plain", "int main() {}\n"s, FileKind::Text},
      {"html", "  <!doctype html>\n<p>hi</p>"s, FileKind::Text},
      {"zip", "PK\x03\x04text"s, FileKind::Binary},
  };
  for (const auto& c : cases) EXPECT_EQ(KindOfHead(c.head), c.want) << c.name;
  EXPECT_EQ(SniffContentType("<?xml version=\"1.0\"?>"), "text/xml");
  EXPECT_EQ(SniffContentType("\x01\x02"), "application/octet-stream");
}

TEST(SniffTest, FilesAndSpecialPaths) {
  base::TempDir dir;
  // 8 signature bytes and 600 more make 608, enough to show that the head stops at the limit.
  const std::string png = dir.WriteFile("a.png", std::string("\x89PNG\r\n\x1A\n", 8) + std::string(600, 'x'));
  auto r = sniffFileKind(png);
  EXPECT_EQ(r.kind, FileKind::Image);
  EXPECT_EQ(r.head.size(), kSniffBytes) << "at most 512 bytes are read";
  EXPECT_EQ(sniffFileKind(dir.WriteFile("t.txt", "text")).head, "") << "a text kind carries no head";
  EXPECT_EQ(sniffFileKind(dir.Join("missing")).kind, FileKind::Text);
  EXPECT_FALSE(sniffFileKind(dir.path()).err) << "a folder is left to loading";

  const std::string fifo = dir.Join("pipe");
  // Nothing opens the FIFO for writing, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(isSpecialFile(fifo));
  EXPECT_TRUE(sniffFileKind(fifo).err) << "refused without blocking";
  EXPECT_TRUE(isSpecialFile("/dev/null"));
  EXPECT_FALSE(isSpecialFile(dir.path()));
  EXPECT_FALSE(isSpecialFile(png));
  EXPECT_FALSE(isSpecialFile(dir.Join("missing")));
}

}  // namespace
}  // namespace zuv::ui
