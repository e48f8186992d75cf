/*
 * Works on paths as text, with Clean at the centre: Join, Dir, Abs, Rel and IsLocal bring their
 * input or result into its form and rely on it having no doubled separators and ".." only at the
 * front of a relative path. Abs asks the system for the current folder, and RealPath leaves the
 * work to realpath.
 */
#include "base/filepath.h"

#include <errno.h>
#include <stdlib.h>
#include <unistd.h>

#include <vector>

#include "base/oserror.h"

namespace zuv::base {

std::string Clean(std::string_view path) {
  if (path.empty()) return ".";
  const bool rooted = path[0] == '/';
  const size_t n = path.size();
  std::string out;
  out.reserve(n);
  size_t r = 0;
  size_t dotdot = 0;  // out.size() below which ".." cannot remove anything
  if (rooted) {
    out.push_back('/');
    r = 1;
    dotdot = 1;
  }
  while (r < n) {
    if (path[r] == '/') {
      ++r;
    } else if (path[r] == '.' && (r + 1 == n || path[r + 1] == '/')) {
      // This branch also takes a "." at the very end, so the next condition can read path[r + 1]
      // without passing the end.
      ++r;
    } else if (path[r] == '.' && path[r + 1] == '.' && (r + 2 == n || path[r + 2] == '/')) {
      r += 2;
      if (out.size() > dotdot) {
        // Drop the last element.
        size_t w = out.size() - 1;
        while (w > dotdot && out[w] != '/') --w;
        // The cut takes the separator too: "a/b" becomes "a", and "a" becomes empty.
        out.resize(w);
      } else if (!rooted) {
        if (!out.empty()) out.push_back('/');
        out += "..";
        // A kept ".." must not be removed by a later one. For "../../a/.." dotdot ends at 5, so
        // the last ".." cuts "../../a" back to "../.." and no further.
        dotdot = out.size();
      }
    } else {
      // The root's "/" is already a separator, so the first element after it gets none.
      if ((rooted && out.size() != 1) || (!rooted && !out.empty())) out.push_back('/');
      for (; r < n && path[r] != '/'; ++r) out.push_back(path[r]);
    }
  }
  if (out.empty()) return ".";
  return out;
}

std::string Join(std::initializer_list<std::string_view> elems) {
  std::string joined;
  bool any = false;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (any) joined.push_back('/');
    joined.append(e);
    any = true;
  }
  if (!any) return "";
  return Clean(joined);
}

std::string Dir(std::string_view path) {
  size_t i = path.rfind('/');
  // The separator stays on so that "/p" hands "/" to Clean; an empty string would become ".".
  std::string_view dir = i == std::string_view::npos ? std::string_view() : path.substr(0, i + 1);
  return Clean(dir);
}

std::string Base(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  if (path.empty()) return "/";
  size_t i = path.rfind('/');
  if (i != std::string_view::npos) path.remove_prefix(i + 1);
  return std::string(path);
}

std::string Ext(std::string_view path) {
  // i is one past the character looked at, so the unsigned count ends at 0 without wrapping.
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == '/') break;
    if (path[i - 1] == '.') return std::string(path.substr(i - 1));
  }
  return "";
}

bool IsAbs(std::string_view path) { return !path.empty() && path[0] == '/'; }

Result<std::string> Abs(std::string_view path) {
  if (IsAbs(path)) return Clean(path);
  std::vector<char> buf(4096);
  while (::getcwd(buf.data(), buf.size()) == nullptr) {
    // ERANGE means the buffer is too small: it doubles from 4096 until it is over 1 MiB, then the
    // call gives up.
    if (errno != ERANGE || buf.size() > (1u << 20)) return PathError("getwd", "", errno);
    buf.resize(buf.size() * 2);
  }
  return Join(std::string_view(buf.data()), path);
}

Result<std::string> Rel(std::string_view basepath, std::string_view targpath) {
  std::string base = Clean(basepath);
  std::string targ = Clean(targpath);
  if (base == targ) return std::string(".");
  // "." stands for no elements at all; left in, it would count as one to climb out of.
  if (base == ".") base.clear();
  if (targ == ".") targ.clear();
  if (IsAbs(base) != IsAbs(targ))
    return Errorf("Rel: can't make {} relative to {}", targpath, basepath);
  // Walk the common leading elements; the paths differ, so the walk ends on a mismatch.
  size_t b0 = 0, bi = 0, t0 = 0, ti = 0;
  const size_t bl = base.size(), tl = targ.size();
  for (;;) {
    while (bi < bl && base[bi] != '/') ++bi;
    while (ti < tl && targ[ti] != '/') ++ti;
    // For "/a/b/c" and "/a/x" the empty element before the root and "a" match, then "b" and "x"
    // differ. Base has "b/c" left, one separator, so the result is ".." and "/.." and then "/x".
    if (std::string_view(targ).substr(t0, ti - t0) != std::string_view(base).substr(b0, bi - b0)) break;
    if (bi < bl) ++bi;
    if (ti < tl) ++ti;
    b0 = bi;
    t0 = ti;
  }
  // Climbing back out of a ".." would need the name of the folder it left, which the text does not
  // hold.
  if (std::string_view(base).substr(b0, bi - b0) == "..")
    return Errorf("Rel: can't make {} relative to {}", targpath, basepath);
  if (b0 < bl) {
    // One ".." for every remaining element of base.
    size_t seps = 0;
    for (size_t i = b0; i < bl; ++i)
      if (base[i] == '/') ++seps;
    std::string out = "..";
    for (size_t i = 0; i < seps; ++i) out += "/..";
    if (t0 < tl) {
      out.push_back('/');
      out.append(targ, t0, std::string::npos);
    }
    return out;
  }
  return targ.substr(t0);
}

bool IsLocal(std::string_view path) {
  if (path.empty() || IsAbs(path)) return false;
  std::string c = Clean(path);
  // The separator is part of the test, so a name such as "..b" still counts as local.
  return !(c == ".." || c.rfind("../", 0) == 0);
}

std::optional<std::string> RealPath(const std::string& path) {
  char* r = ::realpath(path.c_str(), nullptr);
  if (!r) return std::nullopt;
  // realpath allocated r, so it is copied before it is freed.
  std::string out(r);
  ::free(r);
  return out;
}

}  // namespace zuv::base
