/*
 * Wraps an inotify descriptor and an eventfd, and turns the raw bytes into records and operations.
 * Add gives the watch number that decoded records carry as Wd. A reader loops on Read, which waits
 * on both descriptors and hands back undecoded bytes for DecodeRecords. To stop, call Wake, wait
 * for the reader to leave Read, and only then Close, since Read uses both descriptors.
 */
#include "watcher/inotify.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/oserror.h"

namespace zuv::watcher {

namespace {

// A folder's own create, remove, write, attribute and move notices.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

// The fixed part of a record: wd, mask, cookie, len.
constexpr size_t kHeader = sizeof(int32_t) + 3 * sizeof(uint32_t);

base::Error callError(std::string_view call) {
  // Saved first, since building the strings below may change errno.
  const int code = errno;
  return base::Error::WithDetail(std::string(call) + ": " + base::ErrnoText(code),
                                 std::make_shared<base::ErrnoDetail>(code));
}

}  // namespace

std::vector<Record> DecodeRecords(std::string_view buf) {
  std::vector<Record> out;
  size_t at = 0;
  while (buf.size() - at >= kHeader) {
    int32_t wd;
    uint32_t mask, len;
    // Copied out: the buffer need not be aligned for the header's fields.
    std::memcpy(&wd, buf.data() + at, sizeof wd);
    std::memcpy(&mask, buf.data() + at + 4, sizeof mask);
    std::memcpy(&len, buf.data() + at + 12, sizeof len);
    at += kHeader;
    // Compared with what is left rather than by adding to at, so a huge len cannot overflow. With
    // 40 bytes, a first record of 16 + 16 leaves 8, too few for another header, and the loop ends.
    if (len > buf.size() - at) break;
    std::string_view name = buf.substr(at, len);
    name = name.substr(0, name.find('\0'));
    out.push_back({wd, mask, std::string(name)});
    at += len;
  }
  return out;
}

uint32_t OpsFromMask(uint32_t mask) {
  uint32_t ops = 0;
  // A move arrives as two halves: the new name counts as a create, the old one as a rename.
  if (mask & (IN_CREATE | IN_MOVED_TO)) ops |= OpCreate;
  if (mask & IN_MODIFY) ops |= OpWrite;
  if (mask & (IN_DELETE | IN_DELETE_SELF)) ops |= OpRemove;
  if (mask & (IN_MOVED_FROM | IN_MOVE_SELF)) ops |= OpRename;
  if (mask & IN_ATTRIB) ops |= OpChmod;
  return ops;
}

base::Result<Inotify> Inotify::Open() {
  Inotify n;
  n.fd_.reset(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
  if (!n.fd_) return callError("inotify_init1");
  n.wake_.reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!n.wake_) return callError("eventfd");
  return n;
}

base::Result<int> Inotify::Add(const std::string& dir) {
  int wd = inotify_add_watch(fd_.get(), dir.c_str(), kWatchMask);
  if (wd < 0) return base::PathError("inotify_add_watch", dir, errno);
  return wd;
}

void Inotify::Remove(int wd) { (void)inotify_rm_watch(fd_.get(), wd); }

bool Inotify::Read(std::string& out) {
  for (;;) {
    pollfd fds[2] = {{fd_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // The eventfd is never read, so once woken it stays readable and later calls return false too.
    // It is checked before the records, so waking wins over pending ones.
    if (fds[1].revents) return false;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (!(fds[0].revents & POLLIN)) continue;
    char buf[64 * 1024];
    ssize_t n = read(fd_.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    out.append(buf, static_cast<size_t>(n));
    return true;
  }
}

void Inotify::Wake() {
  uint64_t one = 1;
  (void)!write(wake_.get(), &one, sizeof one);
}

base::Error Inotify::Close() {
  wake_.reset();
  if (!fd_) return {};
  // release gives up ownership first, so the UniqueFd does not close the same number again.
  if (close(fd_.release()) != 0) return callError("close");
  return {};
}

}  // namespace zuv::watcher
