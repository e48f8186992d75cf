/*
 * Checks how language data is read from disk: ReadLanguageData takes a file path and applies the
 * size limit, while ReadLanguageSource takes a cache root and a commit and looks under
 * languages/sources for it. The second test builds files and symlinks in temporary folders, then
 * repeats the same reads with both settings of a process-wide switch for how files are opened. It
 * must put that switch back at the end.
 */
#include "plugin/language_sources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/beneath.h"
#include "base/file.h"
#include "base/tempdir.h"

namespace zuv::plugin {
namespace {

const std::string kCommit(40, 'a');

TEST(LanguageData, TwoMebibytesAndNotOneByteMore) {
  base::TempDir d;
  // The limit is inclusive: 2 * 1024 * 1024 = 2097152 bytes are read in full, and one byte more is
  // an error.
  EXPECT_EQ(ReadLanguageData(d.WriteFile("ok.json", std::string(kMaxLanguageData, 'x')))->size(),
            kMaxLanguageData);
  auto big = ReadLanguageData(d.WriteFile("big.json", std::string(kMaxLanguageData + 1, 'x')));
  ASSERT_FALSE(big.ok());
  EXPECT_EQ(big.error().message(), "language data exceeds 2097152 bytes");
  EXPECT_FALSE(ReadLanguageData(d.Join("missing.json")).ok());
}

TEST(LanguageSource, ReadsTheCacheAndNothingOutsideItsFolder) {
  base::TempDir d;
  d.WriteFile("languages/sources/" + kCommit + ".json", R"({"menu.file":"File"})");
  EXPECT_EQ(*ReadLanguageSource(d.path(), kCommit), R"({"menu.file":"File"})");
  EXPECT_EQ(ReadLanguageSource(d.path(), "ABC").error().message(), "invalid English source commit \"ABC\"");

  // A cache file that is a link out of the folder, and a sources folder that is one.
  base::TempDir outside;
  std::string secret = outside.WriteFile("secret.json", R"({"menu.file":"x"})");
  const std::string other(40, 'b');
  std::filesystem::create_symlink(secret, d.Join("languages/sources/" + other + ".json"));
  base::TempDir d2;
  std::filesystem::create_directories(d2.Join("languages"));
  std::filesystem::create_directories(outside.Join("sources"));
  // The linked folder holds a file with the right name, so the refusal of d2 can't come from a
  // missing file.
  outside.WriteFile("sources/" + kCommit + ".json", "{}");
  std::filesystem::create_symlink(outside.Join("sources"), d2.Join("languages/sources"));
  for (bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "walk" : "openat2");
    base::SetOpenBeneathWalkForTesting(walk);
    EXPECT_TRUE(ReadLanguageSource(d.path(), kCommit).ok());
    EXPECT_FALSE(ReadLanguageSource(d.path(), other).ok());
    EXPECT_FALSE(ReadLanguageSource(d2.path(), kCommit).ok());
  }
  base::SetOpenBeneathWalkForTesting(false);
}

}  // namespace
}  // namespace zuv::plugin
