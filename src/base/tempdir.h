// A temporary folder removed with everything in it when the owner goes away. Tests
// write only into these, never beside the binary.
#pragma once

#include <string>
#include <string_view>

namespace zuv::base {

class TempDir {
 public:
  // Created below TMPDIR (or /tmp) with the given name prefix; aborts the test-only
  // caller's expectations by leaving path() empty when creation fails.
  explicit TempDir(std::string_view prefix = "zuv");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + rel
  std::string Join(std::string_view rel) const;
  // Writes a file below the folder, creating parent folders; returns its path.
  std::string WriteFile(std::string_view rel, std::string_view content) const;

 private:
  std::string path_;
};

}  // namespace zuv::base
