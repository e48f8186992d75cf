// The kernel's change notices for folders: one inotify descriptor, a wake-up descriptor
// for the reader, and the decoder of the records read from it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/file.h"

namespace zuv::watcher {

// What happened to a path; an event may carry several.
enum Op : uint32_t {
  OpCreate = 1,
  OpWrite = 2,
  OpRemove = 4,
  OpRename = 8,
  OpChmod = 16,
};

// One record as the kernel wrote it: the watch it belongs to, its mask and the entry's
// name (empty for an event on the watched folder itself).
struct Record {
  int Wd = -1;
  uint32_t Mask = 0;
  std::string Name;
};

// The records in buf, in order. A record whose name runs past the buffer ends the
// decoding; a name stops at its first NUL (the kernel pads names with them).
std::vector<Record> DecodeRecords(std::string_view buf);

// The operations a record's mask stands for; 0 when it stands for none.
uint32_t OpsFromMask(uint32_t mask);

// The inotify descriptor that watches folders, and an eventfd that wakes its reader.
class Inotify {
 public:
  static base::Result<Inotify> Open();

  // A watch on the folder dir (links followed); the same folder reached twice gives the
  // same descriptor.
  base::Result<int> Add(const std::string& dir);
  void Remove(int wd);
  // Blocks until records arrive (appended to out) or Wake is called; false once woken
  // or when the descriptor fails.
  bool Read(std::string& out);
  void Wake();
  // Closes both descriptors; the error of closing the inotify one.
  base::Error Close();

 private:
  base::UniqueFd fd_;
  base::UniqueFd wake_;
};

}  // namespace zuv::watcher
