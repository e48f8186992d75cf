// Test seams of the text model's files: acting as another user towards the files a test
// makes (root may write and give away any file, so only the checks a save makes can
// tell), and a save in a child process stopped at one of its steps to be signalled there.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/buffer/buffer.h"

namespace zuv::buffer::testing {

// While alive, access(W_OK) answers `writable`, a new file may be given a file's owner
// only when `mayOwn`, and every file is the process's own only when `mine` (by default
// when `mayOwn`: another user's); dropping it restores the real checks.
class ScopedDiskAccess {
 public:
  ScopedDiskAccess(bool writable, bool mayOwn) : ScopedDiskAccess(writable, mayOwn, mayOwn) {}
  ScopedDiskAccess(bool writable, bool mayOwn, bool mine) {
    writable_ = writable;
    mayOwn_ = mayOwn;
    mine_ = mine;
    SetDiskAccessForTesting({[](const char*) { return writable_; }, [](unsigned, unsigned) { return mayOwn_; },
                             [](unsigned) { return mine_; }});
  }
  ~ScopedDiskAccess() { SetDiskAccessForTesting({}); }
  ScopedDiskAccess(const ScopedDiskAccess&) = delete;
  ScopedDiskAccess& operator=(const ScopedDiskAccess&) = delete;

 private:
  static inline bool writable_ = true;
  static inline bool mayOwn_ = true;
  static inline bool mine_ = true;
};

// The names in a folder, sorted, without "." and "..".
inline std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") out.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline void SetMtime(const std::string& path, time_t sec) {
  struct timeval tv[2] = {{sec, 0}, {sec, 0}};
  ASSERT_EQ(::utimes(path.c_str(), tv), 0);
}

// How a save in a child process ended (SignalDuringSave).
struct SignalledSave {
  bool reached = false;  // the child stopped at the step and got the signal there
  int status = 0;        // its wait status
};

// Forks; the child runs save() and stops at the step, where the parent sends it sig and
// then lets it go on (unless sig ended it). The child exits 0 once save() returns.
inline SignalledSave SignalDuringSave(SaveStep at, int sig, const std::function<void()>& save) {
  static int ready[2], go[2];
  static SaveStep stopAt;
  SignalledSave out;
  if (::pipe(ready) != 0 || ::pipe(go) != 0) return out;
  stopAt = at;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    ::close(go[1]);
    SetSaveStepHookForTesting([](SaveStep step) {
      if (step != stopAt) return 0;
      char c = 1;
      if (::write(ready[1], &c, 1) != 1) ::_exit(125);
      // Returns at the parent's close: after the signal was handled.
      while (::read(go[0], &c, 1) < 0 && errno == EINTR) {
      }
      return 0;
    });
    save();
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(go[0]);
  char c;
  ssize_t n;
  while ((n = ::read(ready[0], &c, 1)) < 0 && errno == EINTR) {
  }
  out.reached = n == 1;
  if (out.reached && pid > 0) ::kill(pid, sig);
  ::close(go[1]);
  ::close(ready[0]);
  if (pid > 0) {
    while (::waitpid(pid, &out.status, 0) < 0 && errno == EINTR) {
    }
  }
  return out;
}

}  // namespace zuv::buffer::testing
