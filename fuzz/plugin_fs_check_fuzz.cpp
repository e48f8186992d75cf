// A plugin's file paths are its own text: whatever a path looks like, the file host
// must open only what lies inside a granted folder by its real path, and never hang on
// a FIFO. The first byte picks the grant and the operation; the rest is the path,
// taken below a fixed tree of folders, links into and out of the roots, and a FIFO.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "app/plugins/fs_api.h"
#include "base/filepath.h"
#include "config/paths.h"
#include "plugin/plugin.h"

namespace {

namespace fs = std::filesystem;

struct Tree {
  std::string base;
  std::shared_ptr<zuv::app::PluginFilesystemAPI> hosts[4];
};

void write(const std::string& path, const char* text) {
  fs::create_directories(fs::path(path).parent_path());
  FILE* f = std::fopen(path.c_str(), "w");
  if (f) {
    std::fputs(text, f);
    std::fclose(f);
  }
}

Tree& tree() {
  static Tree* t = [] {
    auto* t = new Tree;
    char tmpl[] = "/tmp/zuv-fs-fuzz-XXXXXX";
    t->base = ::mkdtemp(tmpl);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(tree().base, ec);
    });
    const std::string b = t->base;
    write(b + "/ws/notes.txt", "notes");
    write(b + "/ws/sub/x.txt", "x");
    write(b + "/ws2/b.txt", "b");
    write(b + "/secret", "secret");
    write(b + "/cfg/state/plugins/x.json", "{}");
    write(b + "/cfg/settings.json", "{}");
    fs::create_symlink("/etc", b + "/ws/ln");
    fs::create_symlink("../secret", b + "/ws/up");
    fs::create_symlink(b + "/ws2", b + "/ws/toother");
    fs::create_symlink(b + "/ws/nothing", b + "/ws/gone");
    fs::create_directory_symlink(b + "/ws", b + "/wslink");
    ::mkfifo((b + "/ws/fifo").c_str(), 0644);
    ::setenv("HOME", b.c_str(), 1);
    zuv::config::SetConfigDirOverride(b + "/cfg");
    const char* grants[] = {R"(["{workspace}"])", R"(["{config}"])", R"(["~/ws"])", R"(["*"])"};
    for (int i = 0; i < 4; ++i) {
      zuv::plugin::Plugin p;
      p.Name = "fuzz";
      std::string g = grants[i];
      (void)p.Granted.UnmarshalJSON(R"({"fs.read": )" + g + R"(, "fs.write": )" + g + "}");
      t->hosts[i] = zuv::app::NewPluginFilesystemAPIFor(
          p, {b + "/ws", b + "/wslink"}, {{b + "/cfg/state/plugins"}, {b + "/cfg/settings.json"}, {}});
    }
    return t;
  }();
  return *t;
}

std::optional<std::string> real(const std::string& p) {
  char* r = ::realpath(p.c_str(), nullptr);
  if (!r) return std::nullopt;
  std::string s(r);
  std::free(r);
  return s;
}

// Paths are cleaned before links are resolved: "a/missing/../b" is "a/b".
bool inside(const std::string& path, const zuv::app::fsRoots& roots) {
  auto abs = zuv::base::Abs(path);
  if (!abs) return false;
  auto r = real(*abs);
  if (!r) return false;
  for (const auto& d : roots.dirs)
    if (*r == d || r->rfind(d + "/", 0) == 0) return true;
  return false;
}

[[noreturn]] void fail(int grant, int op, const std::string& path) {
  std::fprintf(stderr, "grant %d, operation %d reached %s outside its roots\n", grant, op, path.c_str());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 512) return 0;
  Tree& t = tree();
  int grant = data[0] % 4;
  int op = (data[0] / 4) % 4;
  std::string path(reinterpret_cast<const char*>(data + 1), size - 1);
  if (path.empty() || (path[0] != '/' && path[0] != '~' && path[0] != '{')) path = t.base + "/" + path;
  auto& h = *t.hosts[grant];
  std::string expanded = h.vars.Expand(path);
  if (grant == 3) {
    // Every path is allowed: only what cannot block or read without end.
    (void)h.FileExists(path);
    (void)h.CheckRead(path);
    return 0;
  }
  switch (op) {
    case 0:
      if (h.ReadFile(path).ok() && !inside(expanded, h.read)) fail(grant, op, expanded);
      break;
    case 1:
      if (h.ListDir(path).ok() && !inside(expanded, h.read)) fail(grant, op, expanded);
      break;
    case 2:
      if (h.FileExists(path) && !inside(expanded, h.read)) fail(grant, op, expanded);
      break;
    default:
      if (h.WriteFile(path, "w").ok() &&
          (!inside(expanded, h.write) || real(*zuv::base::Abs(expanded)) == real(t.base + "/cfg/settings.json")))
        fail(grant, op, expanded);
      break;
  }
  return 0;
}
