/*
 * Runs the detection on real files and links in a temporary folder, and on made-up paths where the
 * text alone decides. The Go folders come from the environment, so the test sets those variables
 * through guards that put the old values back.
 */
#include "update/method.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "base/tempdir.h"

namespace zuv::update {
namespace {

namespace fs = std::filesystem;

struct EnvGuard {
  std::string name, old;
  // Tells an unset variable from an empty one, so that the destructor restores the right state.
  bool had;
  EnvGuard(const char* n, const std::string& v) : name(n) {
    const char* o = getenv(n);
    had = o != nullptr;
    if (o) old = o;
    setenv(n, v.c_str(), 1);
  }
  ~EnvGuard() {
    if (had) {
      setenv(name.c_str(), old.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
};

TEST(UpdateMethod, Detect) {
  base::TempDir tmp{"zuv-method"};
  const std::string cellar = tmp.WriteFile("usr/local/Cellar/zuv/1.0/bin/zuv", "x");
  fs::create_directories(tmp.Join("bin"));
  // The link's own path has no Cellar in it; the match succeeds only after the link is resolved.
  fs::create_symlink(cellar, tmp.Join("bin/zuv"));
  const std::string gobin = tmp.Join("gobin");
  const std::string goExe = tmp.WriteFile("gobin/zuv", "x");
  const std::string plain = tmp.WriteFile("opt/zuv", "x");
  // A GOPATH that isn't empty also keeps HOME from being consulted.
  EnvGuard g("GOBIN", gobin), gp("GOPATH", tmp.Join("nogo"));
  const BuildInfo record{std::string(kModulePath), "v1.4.0", false};

  struct Case {
    const char* what;
    std::string path;
    std::optional<BuildInfo> info;
    Kind want;
  } cases[] = {
      {"a cellar copy through a link", tmp.Join("bin/zuv"), std::nullopt, Kind::Homebrew},
      {"the nix store", "/nix/store/abc-zuv/bin/zuv", std::nullopt, Kind::Nix},
      {"linuxbrew", "/home/linuxbrew/.linuxbrew/bin/zuv", std::nullopt, Kind::Homebrew},
      {"scoop, any case", "/c/Users/u/Scoop/Apps/zuv/zuv", std::nullopt, Kind::Scoop},
      {"GOBIN with a build record", goExe, record, Kind::GoInstall},
      {"GOBIN without a record", goExe, std::nullopt, Kind::Executable},
      {"GOBIN with a development record", goExe, BuildInfo{std::string(kModulePath), "(devel)", false},
       Kind::Executable},
      {"elsewhere", plain, record, Kind::Executable},
  };
  for (const auto& c : cases) EXPECT_EQ(DetectMethod(c.path, c.info).kind, c.want) << c.what;
  EXPECT_EQ(DetectMethod(tmp.Join("bin/zuv")).Path, cellar) << "the resolved path is kept";
  {
    // With GOBIN empty, the match has to come from the second GOPATH element. Both guards end with
    // this block.
    EnvGuard none("GOBIN", ""), path("GOPATH", tmp.Join("nogo") + ":" + tmp.path());
    EXPECT_EQ(DetectMethod(tmp.WriteFile("bin/zuv2", "x"), record).kind, Kind::GoInstall)
        << "a GOPATH element's bin";
  }
  EXPECT_EQ(CurrentMethod("v1.2.3-dirty")->kind, Kind::Development);
  EXPECT_EQ(CurrentMethod("1.2.3")->kind, Kind::Executable);
}

}  // namespace
}  // namespace zuv::update
