/*
 * Checks the rows the pickers offer, mostly against a real temporary folder and without opening a
 * dialog. Each test that declares a Folder gets its own fresh tree, and labels() reduces the
 * returned entries to their names. Most comparisons are on whole ordered lists, so a misplaced row
 * fails as surely as a missing one.
 */
#include "app/shell/pickers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/tempdir.h"

namespace zuv::app {
namespace {

using V = std::vector<std::string>;

// Serves both entry types, as each has a label field.
template <class E>
V labels(const std::vector<E>& entries) {
  V out;
  for (const auto& e : entries) out.push_back(e.label);
  return out;
}

// Folders a, B, .h and a link to a; files b.txt, A.txt, .z.txt; a broken link and a pipe.
struct Folder {
  base::TempDir dir{"zuv-picker"};
  // Must stay declared after dir, whose path it is built from: members are initialised in
  // declaration order.
  std::string d = dir.Join("d");
  Folder() {
    // mkdir creates one level at a time, so "d" has to come before the folders inside it.
    for (const char* f : {"d", "d/a", "d/B", "d/.h"}) ::mkdir(dir.Join(f).c_str(), 0755);
    for (const char* f : {"d/b.txt", "d/A.txt", "d/.z.txt", "d/a/main.c"}) dir.WriteFile(f, "");
    EXPECT_EQ(::symlink(dir.Join("d/a").c_str(), dir.Join("d/ln").c_str()), 0);
    EXPECT_EQ(::symlink(dir.Join("d/gone").c_str(), dir.Join("d/broken").c_str()), 0);
    EXPECT_EQ(::mkfifo(dir.Join("d/pipe").c_str(), 0644), 0);
  }
};

TEST(FilePickerEntries, FoldersThenFilesHiddenLastCaseIgnored) {
  Folder f;
  auto got = filePickerEntries(f.d);
  EXPECT_EQ(labels(got), (V{"..", "a", "B", "ln", ".h", "A.txt", "b.txt", ".z.txt"}));
  EXPECT_EQ(got[0].path, f.dir.path());
  EXPECT_TRUE(got[3].dir);   // the link to a folder
  EXPECT_FALSE(got[5].dir);
  EXPECT_EQ(got[1].path, f.dir.Join("d/a"));
  EXPECT_EQ(labels(filePickerEntries("/"))[0] == "..", false);  // the root has no parent
  // A folder that cannot be read still offers the way up.
  EXPECT_EQ(labels(filePickerEntries(f.dir.Join("missing"))), (V{".."}));
}

TEST(FilePickerEntries, FilterKeepsTheParentAndNamesHoldingItInAnyCase) {
  Folder f;
  f.dir.WriteFile("d/Makefile", "");
  f.dir.WriteFile("d/summa.txt", "");
  // "ma" is found inside "summa" too; main.c lies one folder deeper and is not listed.
  EXPECT_EQ(labels(filterFilePickerEntries(filePickerEntries(f.d), "MA")), (V{"..", "Makefile", "summa.txt"}));
  // Ten rows: "..", four folders and five files.
  EXPECT_EQ(labels(filterFilePickerEntries(filePickerEntries(f.d), "")).size(), 10u);
  // The folder picker lists no files, with the same filter rule.
  EXPECT_EQ(labels(folderPickerEntries(f.d)), (V{"..", "a", "B", "ln", ".h"}));
  EXPECT_EQ(labels(filterEntries(folderPickerEntries(f.d), "b")), (V{"..", "B"}));
}

TEST(PlaceNodes, FavoritesFirstWhenThereAreAny) {
  const std::vector<workspace::Place> places{{"Home", "/home/u"}, {"Work", "/w/My Projects"}};
  auto show = [](const std::vector<widgets::TreeNodePtr>& rows) {
    V out;
    // A heading shows as "#label=" because its ID is empty; the blank row is a heading without a
    // label, hence "#=".
    for (const auto& n : rows) out.push_back((n->Heading ? "#" : "") + n->Label + "=" + n->ID);
    return out;
  };
  EXPECT_EQ(show(placeNodes({"/src/zuv", "/src/other"}, places)),
            (V{"#Favorites=", "zuv=/src/zuv", "other=/src/other", "#=", "#Places=", "Home=/home/u",
               "Work=/w/My Projects"}));
  EXPECT_EQ(show(placeNodes({}, places)), (V{"#Places=", "Home=/home/u", "Work=/w/My Projects"}));
  EXPECT_EQ(show(placeNodes({}, {})), (V{"#Places="}));
}

}  // namespace
}  // namespace zuv::app
