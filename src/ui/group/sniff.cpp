/*
 * Judges a file as text, image or binary from its first 512 bytes. sniffFileKind opens the path,
 * gathers up to kSniffBytes and hands them to KindOfHead, which asks SniffContentType for a
 * content type and then adds its own NUL and UTF-8 tests. Within the content type, markup,
 * signatures and control bytes are tried in that order and the first hit decides. A file that is
 * empty or cannot be read ends up as text.
 */
#include "ui/group/sniff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "base/file.h"
#include "base/text.h"

namespace zuv::ui {
namespace {

bool isWhitespace(unsigned char c) { return c == 0x09 || c == 0x0A || c == 0x0C || c == 0x0D || c == 0x20; }

// Tab, LF, FF and CR stay out of this set, and so does 0x1B, so a log with terminal escape
// sequences can still count as text.
bool isBinaryByte(unsigned char c) {
  return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// A pattern with an optional mask (0xFF bytes compare exactly); "\x00" bytes are part of
// the pattern, hence the explicit lengths.
struct Signature {
  std::string_view pattern;
  std::string_view mask;  // empty: all exact
  std::string_view type;
};

// The mask is applied to the head only, so a pattern byte under a 0x00 mask byte must itself be
// 0x00 or the entry could never match. In the RIFF entries this lets bytes 4 to 7 of the head hold
// anything. A mask must be as long as its pattern, since one index reads both.
bool matches(std::string_view head, const Signature& s) {
  if (head.size() < s.pattern.size()) return false;
  for (size_t i = 0; i < s.pattern.size(); i++) {
    const auto m = s.mask.empty() ? 0xFF : static_cast<unsigned char>(s.mask[i]);
    if ((static_cast<unsigned char>(head[i]) & m) != static_cast<unsigned char>(s.pattern[i])) return false;
  }
  return true;
}

using namespace std::string_view_literals;

// Pictures, then sound and video, archives and fonts: the signature tables of the
// standard's unknown-type rules.
const Signature kSignatures[] = {
    {"%PDF-"sv, {}, "application/pdf"sv},
    {"%!PS-Adobe-"sv, {}, "application/postscript"sv},
    {"\xFE\xFF"sv, {}, "text/plain"sv},
    {"\xFF\xFE"sv, {}, "text/plain"sv},
    {"\xEF\xBB\xBF"sv, {}, "text/plain"sv},
    {"\x00\x00\x01\x00"sv, {}, "image/x-icon"sv},
    {"\x00\x00\x02\x00"sv, {}, "image/x-icon"sv},
    {"BM"sv, {}, "image/bmp"sv},
    {"GIF87a"sv, {}, "image/gif"sv},
    {"GIF89a"sv, {}, "image/gif"sv},
    {"RIFF\x00\x00\x00\x00WEBPVP"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF"sv, "image/webp"sv},
    {"\x89PNG\r\n\x1A\n"sv, {}, "image/png"sv},
    {"\xFF\xD8\xFF"sv, {}, "image/jpeg"sv},
    {"FORM\x00\x00\x00\x00" "AIFF"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/aiff"sv},
    {"ID3"sv, {}, "audio/mpeg"sv},
    {"OggS\x00"sv, {}, "application/ogg"sv},
    {"MThd\x00\x00\x00\x06"sv, {}, "audio/midi"sv},
    {"RIFF\x00\x00\x00\x00" "AVI "sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "video/avi"sv},
    {"RIFF\x00\x00\x00\x00WAVE"sv, "\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF"sv, "audio/wave"sv},
    {"\x1A\x45\xDF\xA3"sv, {}, "video/webm"sv},
    {"\x1F\x8B\x08"sv, {}, "application/x-gzip"sv},
    {"PK\x03\x04"sv, {}, "application/zip"sv},
    {"Rar!\x1A\x07\x00"sv, {}, "application/x-rar-compressed"sv},
    {"\x00\x01\x00\x00"sv, {}, "font/ttf"sv},
    {"OTTO"sv, {}, "font/otf"sv},
    {"ttcf"sv, {}, "font/collection"sv},
    {"wOFF"sv, {}, "font/woff"sv},
    {"wOF2"sv, {}, "font/woff2"sv},
};

// Markup that starts an HTML document, compared case-insensitively and followed by a
// space or ">".
const std::string_view kHtmlTags[] = {"<!DOCTYPE HTML", "<HTML", "<HEAD", "<SCRIPT", "<IFRAME", "<H1",
                                      "<DIV",           "<FONT", "<TABLE", "<A",     "<STYLE",  "<TITLE",
                                      "<B",             "<BODY", "<BR",    "<P",     "<!--"};

bool htmlAt(std::string_view s) {
  for (auto tag : kHtmlTags) {
    // The byte after the tag has to exist, as the terminator is read there: a head that ends right
    // after "<html" is no match.
    if (s.size() <= tag.size()) continue;
    bool same = true;
    for (size_t i = 0; i < tag.size() && same; i++) {
      char c = s[i];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == tag[i];
    }
    const char end = s[tag.size()];
    // The terminator keeps a short tag from matching a longer name: "<pre>" begins like "<P" but
    // goes on with 'r'.
    if (same && (end == ' ' || end == '>')) return true;
  }
  return false;
}

// How long the head is without a character the size limit cut in two.
size_t withoutCutTail(std::string_view head) {
  // A head below the limit was not cut by it, so a broken character at its end belongs to the
  // content and is left to fail the UTF-8 check.
  if (head.size() < kSniffBytes) return head.size();
  const size_t n = head.size();
  for (size_t back = 1; back <= 4 && back <= n; back++) {
    const auto c = static_cast<unsigned char>(head[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation: keep looking for the lead
    // The lead byte gives the length of the character. A full head ending in E2 82 finds E2 at
    // back = 2 and needs 3 bytes, so 512 becomes 510; if it ends in E2 82 AC, back is 3 and
    // nothing is cut.
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return need > back ? n - back : n;
  }
  return n;
}

}  // namespace

std::string SniffContentType(std::string_view head) {
  size_t i = 0;
  while (i < head.size() && isWhitespace(static_cast<unsigned char>(head[i]))) i++;
  // Leading whitespace is skipped for the markup tests alone; signatures are compared with the
  // untouched head because they are tied to its first byte.
  const auto rest = head.substr(i);
  if (htmlAt(rest)) return "text/html";
  if (startsWith(rest, "<?xml")) return "text/xml";
  for (const auto& s : kSignatures) {
    if (matches(head, s)) return std::string(s.type);
  }
  for (unsigned char c : head) {
    if (isBinaryByte(c)) return "application/octet-stream";
  }
  return "text/plain";
}

FileKind KindOfHead(std::string_view head) {
  const std::string type = SniffContentType(head);
  // Other picture types, such as image/webp and image/bmp, go on to the tests below and end as
  // Binary, since their type does not start with "text/".
  if (type == "image/gif" || type == "image/png" || type == "image/jpeg") return FileKind::Image;
  if (head.empty()) return FileKind::Text;
  const auto body = head.substr(0, withoutCutTail(head));
  // A text/ type alone is not enough: a head with a UTF-16 byte order mark is typed text/plain,
  // but FE and FF never occur in valid UTF-8, so it becomes Binary.
  if (body.find('\0') != std::string_view::npos || !base::IsValidUTF8(body)) return FileKind::Binary;
  return type.starts_with("text/") ? FileKind::Text : FileKind::Binary;
}

SniffResult sniffFileKind(const std::string& path) {
  SniffResult r;
  auto f = base::OpenRegularFile(path);
  if (!f) {
    // A folder reaches loading, which reports it; a FIFO or device swapped in after
    // the special-file check is refused here without ever blocking.
    if (base::IsNotRegularFile(f.error())) {
      struct stat st {};
      // For a folder err stays unset and the kind keeps its default, Text. If stat fails, the path
      // is not known to be a folder and the open error is kept.
      if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) r.err = f.error();
    }
    return r;
  }
  std::string head(kSniffBytes, '\0');
  size_t got = 0;
  // One read may return fewer bytes than asked for, so the loop runs until the head is full. End
  // of file and a read error both stop it, and what was gathered so far is judged.
  while (got < kSniffBytes) {
    const long n = base::ReadSome(f->fd.get(), head.data() + got, kSniffBytes - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  // The unread rest of the buffer is zero-filled; without the resize a short text file would seem
  // to hold NUL bytes.
  head.resize(got);
  r.kind = KindOfHead(head);
  if (r.kind != FileKind::Text) r.head = std::move(head);
  return r;
}

// A failed stat, as for a missing path or a dangling link, answers false.
bool isSpecialFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

}  // namespace zuv::ui
