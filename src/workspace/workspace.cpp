/*
 * Keeps the ordered list of root folders and moves it to and from the workspace file. Paths given
 * to add or remove a folder are first expanded and made absolute, so comparing strings is enough
 * to find repeats. Loading joins relative entries to the file's folder and then adds them by that
 * same route; saving turns the absolute paths back into relative ones.
 */
#include "workspace/workspace.h"

#include <sys/stat.h>

#include <unordered_set>

#include <nlohmann/json.hpp>

#include "base/filepath.h"
#include "config/fileio.h"
#include "config/json_bind.h"
#include "config/paths.h"

namespace zuv::workspace {

namespace {

struct workspaceFolder {
  std::string Path;
};
struct workspaceFile {
  // Absent means no folders, and is written as null.
  std::optional<std::vector<workspaceFolder>> Folders;
};

void BindFields(config::json::Fields& f, workspaceFolder& w) { f.Add("path", w.Path); }
void BindFields(config::json::Fields& f, workspaceFile& w) { f.Add("folders", w.Folders); }

// Expanded and made absolute; when the current folder cannot be read, the path as given.
std::string absFolder(const std::string& p) {
  // "~" has to be expanded first: Abs would take it for an ordinary name under the current folder.
  auto abs = base::Abs(ExpandPath(p));
  return abs ? *abs : p;
}

Folder newFolder(std::string path) {
  Folder f{std::move(path), false};
  f.IsRepo = isGitRepo(f.Path);
  // A path that cannot be resolved gives "", which is how a folder missing at this moment is
  // recorded.
  f.Real = base::RealPath(f.Path).value_or("");
  return f;
}

}  // namespace

std::string ExpandPath(const std::string& p) {
  if (p == "~") {
    std::string home = config::HomeDir();
    return home.empty() ? p : home;
  }
  if (p.size() >= 2 && p.compare(0, 2, "~/") == 0) {
    std::string home = config::HomeDir();
    if (home.empty()) return p;
    // Join also cleans the result: "~/a/../b" with home "/home/u" becomes "/home/u/b".
    return base::Join(home, std::string_view(p).substr(2));
  }
  return p;
}

bool isGitRepo(const std::string& dir) {
  struct stat st {};
  // stat follows links, so a ".git" link to a folder counts too; any failure of stat gives false.
  return ::stat(base::Join(dir, ".git").c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void Workspace::AddFolder(const std::string& path) {
  // Repeats are found by path text, not by Real, so a link and its target can both be in the list.
  std::string a = absFolder(path);
  for (const auto& f : Folders)
    if (f.Path == a) return;
  Folders.push_back(newFolder(std::move(a)));
}

void Workspace::AddFolders(const std::vector<std::string>& paths) {
  std::unordered_set<std::string> present;
  present.reserve(Folders.size() + paths.size());
  for (const auto& f : Folders) present.insert(f.Path);
  for (const auto& p : paths) {
    std::string a = absFolder(p);
    // insert reports whether the path was new, which catches folders already present and repeats
    // within paths alike, before newFolder touches the disk.
    if (!present.insert(a).second) continue;
    Folders.push_back(newFolder(std::move(a)));
  }
}

void Workspace::RemoveFolder(const std::string& path) {
  std::string a = absFolder(path);
  for (auto it = Folders.begin(); it != Folders.end(); ++it)
    if (it->Path == a) {
      Folders.erase(it);
      return;
    }
}

std::vector<std::string> Workspace::Paths() const {
  std::vector<std::string> out;
  out.reserve(Folders.size());
  for (const auto& f : Folders) out.push_back(f.Path);
  return out;
}

std::string Workspace::Primary() const { return Folders.empty() ? "" : Folders.front().Path; }

std::optional<Folder> Workspace::FolderForFile(const std::string& path) const {
  const Folder* best = nullptr;
  for (const auto& f : Folders) {
    // The added "/" makes the match end at a whole component, so "/w" does not claim "/w2/a".
    std::string prefix = f.Path + "/";
    if (path.compare(0, prefix.size(), prefix) == 0 &&
        (!best || f.Path.size() > best->Path.size()))
      best = &f;
  }
  if (!best) return std::nullopt;
  return *best;
}

std::string EncodeFile(const std::vector<Folder>& folders, const std::string& dir) {
  workspaceFile file;
  // With no folders the optional stays absent, and the file says null rather than an empty list.
  if (!folders.empty()) {
    file.Folders.emplace();
    for (const auto& f : folders) {
      // Rel fails when dir is relative and the folder absolute; the absolute path is then written.
      auto rel = base::Rel(dir, f.Path);
      file.Folders->push_back(workspaceFolder{rel ? *rel : f.Path});
    }
  }
  return config::json::MarshalIndent(file) + "\n";
}

base::Error Workspace::SaveFile(const std::string& path) const {
  // Replaced atomically: a write cut short must not leave a broken workspace file.
  return config::WriteFileAtomic(path, EncodeFile(Folders, base::Dir(path)));
}

base::Result<Workspace> LoadFile(const std::string& path) {
  auto text = config::ReadFile(path);
  if (!text) return text.error();
  workspaceFile file;
  if (auto err = config::json::Unmarshal(*text, file)) return err;
  std::string dir = base::Dir(path);
  auto abs = base::Abs(path);
  Workspace ws;
  if (file.Folders) {
    std::vector<std::string> folders;
    folders.reserve(file.Folders->size());
    for (const auto& f : *file.Folders) {
      std::string q = f.Path;
      // An empty entry means the file's own folder. For a file named without a folder, dir is "."
      // and "~/src" stays "~/src" after the join, so AddFolders can still expand it.
      if (q.empty() || q[0] != '/') q = base::Join(dir, q);
      folders.push_back(std::move(q));
    }
    ws.AddFolders(folders);
  }
  ws.FilePath = abs ? *abs : path;
  return ws;
}

}  // namespace zuv::workspace
