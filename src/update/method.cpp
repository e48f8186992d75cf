/*
 * Works out how an executable was installed from where it lies. Links are resolved first, then the
 * path is tried against the known package folders, and only a copy with a released build record is
 * compared with the Go binary folders. Whatever matches nothing is a plain executable. The order
 * matters, as the first match wins.
 */
#include "update/method.h"

#include <errno.h>
#include <stdlib.h>

#include <algorithm>
#include <vector>

#include "base/filepath.h"
#include "base/oserror.h"

namespace zuv::update {

namespace {

base::Result<std::string> realPath(std::string_view path) {
  // With a null buffer realpath allocates the result, so it is copied and then freed here.
  char* r = ::realpath(std::string(path).c_str(), nullptr);
  if (!r) return base::PathError("realpath", path, errno);
  std::string out(r);
  ::free(r);
  return out;
}

std::string resolvedOrAsIs(std::string_view path) {
  auto r = realPath(path);
  return r.ok() ? *r : std::string(path);
}

std::string env(const char* name) {
  const char* v = ::getenv(name);
  return v ? v : "";
}

}  // namespace

Method DetectMethod(std::string_view path, const std::optional<BuildInfo>& info) {
  Method m;
  m.Path = resolvedOrAsIs(path);
  std::string p = m.Path;
  // Only the copy used for matching gets forward slashes; m.Path keeps the resolved form.
  std::replace(p.begin(), p.end(), '\\', '/');
  std::string lower = p;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (p.starts_with("/nix/store/")) {
    m.kind = Kind::Nix;
  } else if (p.find("/Cellar/") != std::string::npos || p.find("/linuxbrew/") != std::string::npos) {
    m.kind = Kind::Homebrew;
  } else if (lower.find("/scoop/apps/") != std::string::npos) {
    m.kind = Kind::Scoop;
  } else if (!info || info->Version.empty() || info->Version == "(devel)") {
    m.kind = Kind::Executable;
  } else {
    std::vector<std::string> candidates{env("GOBIN")};
    std::string gopath = env("GOPATH");
    if (gopath.empty()) {
      if (std::string home = env("HOME"); !home.empty())
        candidates.push_back(base::Join({home, "go", "bin"}));
    } else {
      for (size_t start = 0;;) {
        size_t colon = gopath.find(':', start);
        std::string elem =
            gopath.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        // GOPATH may list several folders; "/a:/b" gives /a/bin and /b/bin.
        candidates.push_back(base::Join(elem, "bin"));
        if (colon == std::string::npos) break;
        start = colon + 1;
      }
    }
    const std::string dir = base::Clean(base::Dir(p));
    for (const auto& c : candidates) {
      if (c.empty()) continue;
      // The executable's path has its links resolved, so each candidate must be too, or a linked
      // folder would never match. The folder has to be equal; a subfolder doesn't count.
      if (base::Clean(resolvedOrAsIs(c)) == dir) {
        m.kind = Kind::GoInstall;
        break;
      }
    }
  }
  return m;
}

base::Result<Method> CurrentMethod(std::string_view version, const std::optional<BuildInfo>& info) {
  if (IsDevelopmentVersion(version)) return Method{Kind::Development, ""};
  auto exe = realPath("/proc/self/exe");
  if (!exe.ok()) return exe.error();
  return DetectMethod(*exe, info);
}

}  // namespace zuv::update
