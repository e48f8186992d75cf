/*
 * Checks the size texts, the card's lines and their drawing against real files in a temporary
 * folder. The expected strings are the English texts, and each widget gets its Refresh, directly
 * or through SetFilePath, before its state is read.
 */
#include "ui/panels/binary_file_widget.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "base/tempdir.h"
#include "widgets/surface.h"

namespace zuv::ui {
namespace {

TEST(BinaryFileWidgetTest, FormatsSizes) {
  struct Case {
    int64_t n;
    std::string want;
  } cases[] = {
      {0, "0 B"},          {1023, "1023 B"},           {1024, "1.0 KB"},
      {1536, "1.5 KB"},    {1048575, "1024.0 KB"},     {3145728, "3.0 MB"},
      {5368709120, "5120.0 MB"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFileSize(c.n), c.want) << c.n;
}

TEST(BinaryFileWidgetTest, CardShowsSizeOrWhyNot) {
  base::TempDir dir;
  const std::string p = dir.WriteFile("blob.bin", std::string(1536, '\0'));
  auto w = NewBinaryFileWidget(p);
  w->Refresh();
  EXPECT_EQ(w->cardLines(), (std::vector<std::string>{"blob.bin", "Binary file", "1.5 KB on disk",
                                                      "Binary files are shown as info, not text."}));
  // The widget still holds the first result; only the second Refresh notices that the file is gone
  // and puts Size back to 0.
  std::filesystem::remove(p);
  w->Refresh();
  EXPECT_EQ(w->cardLines(), (std::vector<std::string>{"blob.bin", "Binary file", "File not found."}));
  EXPECT_EQ(w->Size, 0);
  // The name now belongs to a folder with nothing in it, so the stat of inner fails. SetFilePath
  // refreshes by itself, which is why Err is set without another call.
  std::filesystem::create_directories(dir.Join("blob.bin"));
  w->SetFilePath(dir.Join("blob.bin/inner"));
  EXPECT_EQ(w->Err, "File not found.") << "a missing folder on the way means missing too";
}

TEST(BinaryFileWidgetTest, DrawsWhatFits) {
  base::TempDir dir;
  auto w = NewBinaryFileWidget(dir.WriteFile("a.bin", "x"));
  w->Refresh();
  // Two rows hold only the name and the kind; the remaining two lines of the card are cut.
  widgets::VirtualSurface s(30, 2);
  w->Render(s);
  auto rowText = [&](int y) {
    std::string out;
    for (int x = 0; x < 30; x++) {
      const auto* c = s.CellAt(x, y);
      // Cells with no character are skipped, and the cast to char suits ASCII text only.
      if (c->Ch) out += static_cast<char>(c->Ch);
    }
    return out;
  };
  EXPECT_EQ(rowText(0).substr(0, 7), "  a.bin");
  EXPECT_EQ(rowText(1).substr(0, 13), "  Binary file");
  EXPECT_EQ(s.CellAt(2, 1)->Style, 58) << "muted";
  EXPECT_EQ(s.CellAt(2, 0)->Style, 0);
}

}  // namespace
}  // namespace zuv::ui
