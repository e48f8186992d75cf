/*
 * Decides whether two paths would save to the same file, even when one does not exist yet or they
 * differ only in letter case. saveCanonicalPath resolves each path, and sameSaveTarget compares
 * the results, turning to the disk for more only when they differ but fold to the same text. The
 * last resort is caseInsensitiveDir, which tests how the directory treats an existing name. Disk
 * access goes through SaveFS, so the logic can run on another implementation.
 */
#include "ui/group/save_target.h"

#include <dirent.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <fmt/format.h>

#include "base/filepath.h"
#include "base/oserror.h"
#include "core/buffer/utf8.h"
#include "unicode/unicode.h"

namespace zuv::ui {
namespace {

class realFS : public SaveFS {
 public:
  base::Result<std::string> RealPath(const std::string& path) override {
    char buf[PATH_MAX];
    if (!::realpath(path.c_str(), buf)) return base::PathError("realpath", path, errno);
    return std::string(buf);
  }
  base::Result<FileIdentity> Stat(const std::string& path) override {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return base::PathError("stat", path, errno);
    // Device and inode together identify a file; an inode number is unique only within its device.
    return FileIdentity{st.st_dev, st.st_ino};
  }
  base::Result<FileIdentity> Lstat(const std::string& path) override {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return base::PathError("lstat", path, errno);
    return FileIdentity{st.st_dev, st.st_ino};
  }
  base::Result<std::vector<std::string>> ListDir(const std::string& dir) override {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return base::PathError("open", dir, errno);
    std::vector<std::string> names;
    while (auto* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(std::move(n));
    }
    ::closedir(d);
    // caseInsensitiveDir runs a binary search on this list, so it must be sorted.
    std::sort(names.begin(), names.end());
    return names;
  }
};

std::string mapRunes(const std::string& s, char32_t (*f)(char32_t)) {
  std::string out;
  for (char32_t r : buffer::DecodeRunes(s)) buffer::AppendRune(out, f(r));
  return out;
}

// Going through upper case first joins letters that share a capital: σ and ς both become Σ and
// then σ. Lowering alone would keep them apart.
std::string fold(const std::string& s) { return mapRunes(mapRunes(s, unicode::ToUpper), unicode::ToLower); }

}  // namespace

std::shared_ptr<SaveFS> RealSaveFS() { return std::make_shared<realFS>(); }

// Gives the resolved path, an empty string when a parent is missing or not a directory, or an
// error. For a file still to be created the parent is resolved and the name appended: with /link
// pointing to /data, /link/new.txt becomes /data/new.txt.
base::Result<std::string> saveCanonicalPath(SaveFS& fs, const std::string& path) {
  auto real = fs.RealPath(path);
  if (real) {
    auto abs = base::Abs(*real);
    if (!abs) return abs.error();
    return *abs;
  }
  const int code = base::Errno(real.error());
  if (code == ENOTDIR) return std::string();
  if (code != ENOENT) return real.error();
  auto link = fs.Lstat(path);
  // The entry exists but its target does not, so where a save would land is unknown, and that is
  // an error rather than a new file.
  if (link) return base::Error::Wrap(fmt::format("unresolved symlink {}", path), real.error());
  if (base::Errno(link.error()) != ENOENT) return link.error();
  std::string dir = base::Dir(path);
  if (dir.empty()) dir = ".";
  auto rdir = fs.RealPath(dir);
  if (!rdir) {
    if (base::Errno(rdir.error()) == ENOENT) return std::string();
    return rdir.error();
  }
  auto abs = base::Abs(*rdir);
  if (!abs) return abs.error();
  return base::Join(*abs, base::Base(path));
}

std::pair<bool, base::Error> sameSaveTarget(SaveFS& fs, const std::string& a, const std::string& b) {
  auto ca = saveCanonicalPath(fs, a);
  auto cb = saveCanonicalPath(fs, b);
  // An empty path on either side settles the answer before errors are looked at, so an error from
  // the other side is not reported.
  if ((ca && ca->empty()) || (cb && cb->empty())) return {false, {}};
  if (!ca || !cb) {
    return {false, base::Error::Join({ca ? base::Error() : ca.error(), cb ? base::Error() : cb.error()})};
  }
  if (*ca == *cb) return {true, {}};
  if (fold(*ca) != fold(*cb)) return {false, {}};
  auto da = fs.Stat(base::Dir(*ca));
  if (!da) return {false, da.error()};
  auto db = fs.Stat(base::Dir(*cb));
  if (!db) return {false, db.error()};
  if (!(*da == *db)) return {false, {}};
  // Here the directories are the same one, spelled differently, so equal file names mean the same
  // file.
  if (base::Base(*ca) == base::Base(*cb)) return {true, {}};
  return caseInsensitiveDir(fs, base::Dir(*cb));
}

std::pair<bool, base::Error> caseInsensitiveDir(SaveFS& fs, const std::string& dir) {
  auto names = fs.ListDir(dir);
  if (!names) return {false, names.error()};
  for (const auto& name : *names) {
    std::string alt = mapRunes(name, unicode::ToUpper);
    // A name already in capitals is lowered instead: "README" gives "readme". A name without
    // letters, such as "123", stays the same and is passed over.
    if (alt == name) alt = mapRunes(name, unicode::ToLower);
    if (alt == name) continue;
    // Both spellings are listed as separate entries, so the directory tells them apart.
    if (std::binary_search(names->begin(), names->end(), alt)) return {false, {}};
    auto self = fs.Stat(base::Join(dir, name));
    if (!self) return {false, self.error()};
    auto other = fs.Lstat(base::Join(dir, alt));
    if (!other) {
      if (base::Errno(other.error()) == ENOENT) return {false, {}};
      return {false, other.error()};
    }
    return {*self == *other, {}};
  }
  // An empty directory, or one with only caseless names, gives no evidence, so the answer is an
  // error and not a guess.
  return {false, base::Error::New(fmt::format("no entry reveals case sensitivity in {}", dir))};
}

}  // namespace zuv::ui
