// Cloning a repository: the address dialog, the parent-folder picker and the clone as a
// repository task; the new folder becomes the workspace once the clone succeeded.
#pragma once

#include <string>
#include <string_view>

namespace zuv::app {

class App;

struct CloneSource {
  std::string Source;  // what gh or git is given
  std::string Name;    // the new folder's name; empty when the input names none
  bool UseGH = false;
  friend bool operator==(const CloneSource&, const CloneSource&) = default;
};

// owner/repo goes through gh when it is installed, else git clones its web address;
// anything else goes to git as typed. The name is the last part of the address
// without trailing slashes and ".git", so it never holds "/" or ":".
CloneSource cloneSource(std::string_view input, bool ghAvailable);

// workspace.clone: asks for the address, then for the parent folder.
void CloneRepository(App& app);
// The step after the picker: chosen is the parent folder as typed ("~" allowed).
void CloneInto(App& app, const CloneSource& src, const std::string& chosen);

}  // namespace zuv::app
