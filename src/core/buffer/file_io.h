// File steps shared by saving and by restoring a save's copy; internal to the module.
//
// A save's temporary file and its copy of the old bytes are locked (flock) for as long
// as the save runs, so one that nobody holds was left by a save that did not finish.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "base/error.h"
#include "core/buffer/buffer.h"

namespace zuv::buffer::fileio {

// The test seam's answer for a step: an errno to fail it with, or 0.
int Step(SaveStep step);

// A new file dir/prefix<random number>suffix, readable and writable by the owner only
// and locked; -1 with errno when none can be made.
int CreateLocked(const std::string& dir, std::string_view prefix, std::string_view suffix, std::string& name);

// The bytes the lines make with eol between them.
size_t TextSize(const LineList& lines, std::string_view eol);
// Writes the lines from where fd stands through a buffer of bufBytes; after the first
// buffer is written the step runs. False with errno set on failure.
bool WriteLines(int fd, const LineList& lines, std::string_view eol, size_t bufBytes, SaveStep step);
// Writes from's bytes over to's from the start and cuts to at their end (never shorter
// on the way); the step runs after the first chunk. False with errno set on failure.
bool CopyOver(int from, int to, SaveStep step);

// Opens an existing file for writing without following a link, without blocking on a
// FIFO and without truncating; the descriptor is the file examined as old, else -1 with
// errno (EAGAIN when something else took its place). lendWrite gives the owner's write
// bit for the open only.
int OpenInPlace(const std::string& path, const struct stat& old, bool lendWrite);
// Takes the lock every save and restore in place holds on the file while it writes, so
// two of them never write the same file at once; an error when another one holds it.
// A file system without locks lets it go unlocked.
base::Error LockForWriting(int fd, const std::string& path);
// Both describe one file (device and inode).
inline bool SameIdentity(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
// The descriptor is the file examined before: nothing was put in its place since.
bool SameFile(int fd, const struct stat& old);
void SyncDir(const std::string& dir);
// What names the file in its copy ".<stem>.zuv-<n>.bak": the file's own name where the
// copy's name fits the folder's limit, else the start of it and a digest of the whole,
// so two long names that begin alike keep their copies apart.
std::string CopyStem(const std::string& dir, std::string_view base);
// The file-size limit of the process (RLIMIT_FSIZE); the largest off_t when none.
off_t FileSizeLimit();

// Removes a file on every way out unless disarmed.
struct RemoveOnExit {
  std::string path;
  bool armed = true;
  ~RemoveOnExit() {
    if (armed && !path.empty()) ::unlink(path.c_str());
  }
};

}  // namespace zuv::buffer::fileio
