#include "base/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/tempdir.h"

namespace zuv::base {
namespace {

std::string Slurp(const std::string& path) {
  std::ifstream f(path);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

TEST(Log, RecordLineFormat) {
  LogRecord r;
  r.time = std::chrono::system_clock::from_time_t(0) + std::chrono::milliseconds(5);
  r.level = LogLevel::kDebug;
  r.message = "jsonrpc read loop exit";
  r.attrs = {{"err", "EOF"}, {"method", "a b"}, {"empty", ""}, {"n", 42}, {"q", "x=\"y\""}};
  std::string line = FormatLogRecord(r);
  auto after_time = line.find(" level=");
  ASSERT_NE(after_time, std::string::npos);
  EXPECT_EQ(line.substr(0, 5), "time=");
  EXPECT_NE(line.substr(0, after_time).find(".005"), std::string::npos) << line;
  EXPECT_EQ(line.substr(after_time),
            " level=DEBUG msg=\"jsonrpc read loop exit\" err=EOF method=\"a b\" empty=\"\" n=42 q=\"x=\\\"y\\\"\"");
}

TEST(Log, LevelNames) {
  EXPECT_EQ(LogLevelName(LogLevel::kDebug), "DEBUG");
  EXPECT_EQ(LogLevelName(LogLevel::kInfo), "INFO");
  EXPECT_EQ(LogLevelName(LogLevel::kWarn), "WARN");
  EXPECT_EQ(LogLevelName(LogLevel::kError), "ERROR");
}

TEST(Log, CaptureRecordsAndRestores) {
  auto before = CurrentLogSink();
  {
    ScopedLogCapture cap;
    LogDebug("root", {{"action", "pushOverlay"}, {"count", 2}, {"modal", true}});
    auto recs = cap.sink().Find("root");
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].level, LogLevel::kDebug);
    EXPECT_EQ(*recs[0].Attr("action"), "pushOverlay");
    EXPECT_EQ(*recs[0].Attr("count"), "2");
    EXPECT_EQ(*recs[0].Attr("modal"), "true");
    EXPECT_EQ(recs[0].Attr("missing"), nullptr);
  }
  EXPECT_EQ(CurrentLogSink(), before);
}

TEST(Log, InitLoggerFileAndDiscard) {
  TempDir dir("zuvlog");
  ASSERT_FALSE(dir.path().empty());
  std::string path = dir.Join("zuv.log");
  {
    std::ofstream(path) << "old contents\n";
  }
  auto restore = CurrentLogSink();

  // Debug off: no file touched, records below error dropped, the rest discarded.
  EXPECT_EQ(InitLogger(false, path), nullptr);
  EXPECT_FALSE(LogEnabled(LogLevel::kDebug));
  EXPECT_FALSE(LogEnabled(LogLevel::kError));
  LogError("dropped");
  EXPECT_EQ(Slurp(path), "old contents\n");

  // Debug on: the file is truncated and receives every level.
  auto file = InitLogger(true, path);
  ASSERT_NE(file, nullptr);
  EXPECT_TRUE(LogEnabled(LogLevel::kDebug));
  LogDebug("lsp didOpen", {{"uri", "file:///x"}});
  LogError("plugin error", {{"err", Error::New("boom")}});
  file->Close();
  std::string text = Slurp(path);
  EXPECT_EQ(text.find("old contents"), std::string::npos);
  EXPECT_NE(text.find("level=DEBUG msg=\"lsp didOpen\" uri=file:///x\n"), std::string::npos) << text;
  EXPECT_NE(text.find("level=ERROR msg=\"plugin error\" err=boom\n"), std::string::npos) << text;
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The older log was 0644; the user's work stays private.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted at the path is not followed: its target stays untouched and the
  // records go to standard error.
  std::string target = dir.Join("target");
  { std::ofstream(target) << "keep\n"; }
  std::string link = dir.Join("linked.log");
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  EXPECT_EQ(InitLogger(true, link), nullptr);
  EXPECT_EQ(Slurp(target), "keep\n");

  // An unopenable path falls back to standard error and returns no file.
  EXPECT_EQ(InitLogger(true, dir.Join("missing/zuv.log")), nullptr);
  EXPECT_TRUE(LogEnabled(LogLevel::kDebug));
  SetLogSink(restore, LogLevel::kError);
}

}  // namespace
}  // namespace zuv::base
