/*
 * Turns paths into a link-free form that can be compared, and finds an existing folder from which
 * to look for a repository. The resolver takes its two file system calls as functions, and a
 * wrapper supplies the ones based on lstat and realpath. As the file system can change between
 * calls, links are read twice and missing parts are looked at again before an answer is built.
 * Discovery starts from that answer and climbs until a folder exists. Nothing is cached or locked,
 * so a result describes the moment of the call.
 */
#include "app/sourcecontrol/repository_paths.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "base/filepath.h"
#include "base/oserror.h"

namespace zuv::app {

namespace {

constexpr int kResolveAttempts = 8;

// ENOENT alone means missing. Other errors, such as ENOTDIR or a denied access, are returned to
// the caller instead of sending the search upwards.
bool isNotExist(const base::Error& err) { return base::Errno(err) == ENOENT; }

// The relative path stays below base: not "..", not "../…".
bool relWithin(const base::Result<std::string>& rel) {
  if (!rel.ok()) return false;
  const std::string& r = *rel;
  return r != ".." && r.rfind("../", 0) != 0;
}

}  // namespace

std::string cleanAbsolutePath(const std::string& path) {
  if (path.empty()) return "";
  auto abs = base::Abs(path);
  return abs.ok() ? *abs : std::string();
}

// Purely lexical: links are not followed, so callers resolve first where that matters. Going
// through the relative path avoids a false prefix match: from /a/b to /a/bc it is ../bc, hence
// outside.
bool pathWithin(const std::string& root, const std::string& path) {
  std::string r = cleanAbsolutePath(root), p = cleanAbsolutePath(path);
  if (r.empty() || p.empty()) return false;
  return relWithin(base::Rel(r, p));
}

// lstat does not follow the last element, so a dangling link counts as existing. The resolver then
// reports its failure instead of treating the path as a file yet to be made.
base::Error systemLinkStatus(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return base::PathError("lstat", path, errno);
  return {};
}

base::Result<std::string> systemEvalSymlinks(const std::string& path) {
  // With a null buffer realpath allocates the result, which has to be freed after copying.
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return base::PathError("lstat", path, errno);
  std::string out(resolved);
  ::free(resolved);
  return out;
}

base::Result<std::string> stableSymlinkIdentityWith(const std::string& path, const evalSymlinksFunc& evaluate) {
  auto first = evaluate(path);
  if (!first.ok()) return first.error();
  auto second = evaluate(path);
  if (!second.ok()) return second.error();
  std::string a = base::Clean(*first), b = base::Clean(*second);
  if (a != b) return base::Error::New("repository path changed while resolving");
  return a;
}

// One shared instance, so that callers can recognise the wrapped cause with Is.
const base::Error& ErrPathIdentityUnstable() {
  static const base::Error e = base::Error::New("repository path identity is transiently unstable");
  return e;
}

base::Result<std::string> resolveRepositoryPathIdentityWith(const std::string& path, const linkStatusFunc& status,
                                                            const evalSymlinksFunc& evaluate) {
  auto abs = base::Abs(path);
  if (!abs.ok()) return abs.error();
  const std::string clean = *abs;
  for (int attempt = 0; attempt < kResolveAttempts; ++attempt) {
    auto direct = stableSymlinkIdentityWith(clean, evaluate);
    if (direct.ok()) return direct;
    base::Error st = status(clean);
    if (!st) return direct.error();  // it exists but cannot be resolved
    if (!isNotExist(st)) return st;

    // The nearest existing ancestor, resolved.
    std::string anc = base::Dir(clean), resolvedAnc;
    // Climbs one folder at a time while they are missing. The root is its own parent, which ends
    // the loop if even that does not resolve.
    for (;;) {
      auto r = stableSymlinkIdentityWith(anc, evaluate);
      if (r.ok()) {
        resolvedAnc = *r;
        break;
      }
      base::Error ast = status(anc);
      if (!ast) return r.error();
      if (!isNotExist(ast)) return ast;
      std::string parent = base::Dir(anc);
      if (parent == anc) return r.error();
      anc = parent;
    }

    // Something appeared meanwhile: start over.
    st = status(clean);
    if (!st) continue;
    if (!isNotExist(st)) return st;
    bool appeared = false;
    // Checks the folders between the path and the ancestor: for /ws/a/b.txt with ancestor /ws that
    // is /ws/a. One made meanwhile could be a link, and joining its name lexically would then give
    // a wrong identity.
    for (std::string p = base::Dir(clean); p != anc; p = base::Dir(p)) {
      base::Error pst = status(p);
      if (!pst) {
        appeared = true;
        break;
      }
      if (!isNotExist(pst)) return pst;
      if (base::Dir(p) == p) break;
    }
    if (appeared) continue;

    // The ancestor must still lead to the same place, or the joined path would rest on an outdated
    // target. This fails at once rather than using another attempt.
    auto again = stableSymlinkIdentityWith(anc, evaluate);
    if (!again.ok() || *again != resolvedAnc)
      return base::Error::New("repository path ancestor changed while resolving");
    auto rel = base::Rel(anc, clean);
    if (!relWithin(rel)) return base::Error::New("repository path escaped its resolved ancestor");
    return base::Join(resolvedAnc, *rel);
  }
  return base::Error::WithCause(
      fmt::format("{} after {} attempts for {}", ErrPathIdentityUnstable().message(), kResolveAttempts, clean),
      ErrPathIdentityUnstable());
}

base::Result<std::string> resolveRepositoryPathIdentity(const std::string& path) {
  return resolveRepositoryPathIdentityWith(path, systemLinkStatus, systemEvalSymlinks);
}

base::Result<std::string> repositoryDiscoveryDirectory(const std::string& file) {
  auto resolved = resolveRepositoryPathIdentity(file);
  if (!resolved.ok()) return resolved.error();
  base::Error lastNotExist;
  // Starts at the parent, so the file itself need not exist. Only a missing folder moves the
  // search up; another error or a non-directory ends it.
  for (std::string dir = base::Dir(*resolved);;) {
    struct stat st;
    if (::stat(dir.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return dir;
      return base::Error::New("repository discovery ancestor is not a directory");
    }
    base::Error err = base::PathError("stat", dir, errno);
    if (!isNotExist(err)) return err;
    lastNotExist = err;
    std::string parent = base::Dir(dir);
    if (parent == dir) return lastNotExist;
    dir = parent;
  }
}

}  // namespace zuv::app
