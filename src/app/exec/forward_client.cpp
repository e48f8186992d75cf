// The second invocation's side: finding a running instance and handing it the targets.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "app/exec/forward.h"
#include "base/context.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/sha256.h"
#include "base/text.h"
#include "base/timer.h"
#include "base/timer_start.h"
#include "config/paths.h"
#include "jsonrpc/conn.h"
#include "jsonrpc/json.h"

namespace zuv::app {
namespace {

// A socket of this configuration folder, by its file name.
bool isCandidateName(std::string_view name, std::string_view prefix) {
  // The prefix ties the name to one configuration folder, so instances that use another folder are
  // passed over.
  return name.starts_with(prefix) && name.ends_with(".sock");
}

const base::Error& errNoResponse() {
  static const base::Error e = base::Error::New("the running editor did not respond");
  return e;
}

const base::Error& errNoFolderForwarding() {
  static const base::Error e = base::Error::New(
      "the running editor does not support folder forwarding; restart it with this version of zuv or use "
      "--new-window");
  return e;
}

base::Result<base::UniqueFd> unixSocket() {
  // SOCK_CLOEXEC keeps the descriptor out of programs this process may execute later.
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return base::PathError("socket", "unix", errno);
  return base::UniqueFd(fd);
}

// A connect failure worded as "dial unix <path>: <reason>", keeping the errno.
base::Error dialError(const std::string& path, int code) { return base::PathError("dial unix", path, code); }

}  // namespace

const base::Error& ErrNoRunningEditor() {
  static const base::Error e = base::Error::New("no running editor");
  return e;
}

ForwardSet ForwardableTargets(const std::vector<std::string>& args) {
  OpenArgs parsed = parseOpenArgs(args);
  // An empty set means nothing may be forwarded, even if plain files were named beside the
  // workspace file or address.
  if (!parsed.WorkspaceFile.empty() || !parsed.PRURLs.empty()) return {};
  ForwardSet out{std::move(parsed.Files), std::move(parsed.Folders)};
  // Cut here, not by the instance: the requests would otherwise carry what it drops.
  if (const size_t cap = maxOpenFiles(); out.Files.size() > cap) {
    // Counted before the resize, which loses the original size: with a cap of 3 and 5 files,
    // LeftOut becomes 2 and the first 3 files stay.
    out.LeftOut = out.Files.size() - cap;
    out.Files.resize(cap);
  }
  return out;
}

std::string forwardedNotice(int64_t pid, size_t leftOut) {
  std::string out = "opened in running editor";
  if (pid > 0) out += " (pid " + std::to_string(pid) + ")";
  if (leftOut > 0) out += "\nzuv: " + leftOutMessage(leftOut, maxOpenFiles());
  return out;
}

std::string forwardDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset; otherwise the joined path would not start at a temporary
  // directory.
  std::string base = tmp && *tmp ? tmp : "/tmp";
  return base::Join(base, "zuv-" + std::to_string(::getuid()));
}

base::Error forwardDirOK(const std::string& dir, const struct stat& st, uid_t uid) {
  // The mask 077 covers every group and other permission bit: mode 0700 passes, while 0750 fails
  // because 0750 & 077 is 050.
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid || (st.st_mode & 077) != 0)
    return base::Errorf("unsafe forwarding directory: {}", dir);
  return {};
}

base::Error checkForwardDir(const std::string& dir) {
  struct stat st {};
  // lstat describes a symbolic link itself, so a link to a directory fails the directory test in
  // forwardDirOK instead of being judged by its target.
  if (::lstat(dir.c_str(), &st) != 0) return base::PathError("lstat", dir, errno);
  return forwardDirOK(dir, st, ::getuid());
}

std::string forwardPrefixFor(const std::string& configDir) {
  auto abs = base::Abs(configDir);
  // Relative and absolute spellings of one folder must give the same prefix, or the client would
  // not recognise the instance's socket. If no absolute path can be formed, the given text is
  // hashed as it stands.
  auto digest = base::SHA256Sum(abs.ok() ? *abs : configDir);
  return base::HexDigest(digest).substr(0, 8) + "-";
}

std::string forwardPrefix() { return forwardPrefixFor(config::UserConfigDir()); }

std::string base36(uint64_t v) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out;
  // The loop body runs at least once, so 0 gives "0" rather than an empty string. Digits come out
  // lowest first and are reversed at the end: 71 yields 'z' (35), then '1', which becomes "1z".
  do {
    out.push_back(kDigits[v % 36]);
    v /= 36;
  } while (v != 0);
  std::reverse(out.begin(), out.end());
  return out;
}

std::string forwardSocketName(std::string_view prefix, int64_t startMillis, int64_t pid) {
  std::string t = base36(static_cast<uint64_t>(std::max<int64_t>(startMillis, 0)));
  // Padding to equal length makes text order match numeric order, which the newest-first sort in
  // ForwardTargets relies on. Without it "z" (35) would sort after "10" (36).
  if (t.size() < 8) t.insert(0, 8 - t.size(), '0');
  return std::string(prefix) + t + "-" + base36(static_cast<uint64_t>(std::max<int64_t>(pid, 0))) + ".sock";
}

// Undoes the pid half of forwardSocketName: directory, suffix and everything up to the last dash
// are stripped, and the rest is read as base 36. For "/tmp/x/ab-00000010-1z.sock" that leaves
// "1z", or 1 * 36 + 35 = 71. Upper-case letters are accepted too.
int32_t forwardSocketPid(std::string_view path) {
  std::string_view name = path;
  if (auto slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (name.ends_with(".sock")) name.remove_suffix(5);
  if (auto dash = name.rfind('-'); dash != std::string_view::npos) name.remove_prefix(dash + 1);
  if (name.empty()) return 0;
  int64_t v = 0;
  for (char c : name) {
    int d;
    if (c >= '0' && c <= '9') {
      d = c - '0';
    } else if (c >= 'a' && c <= 'z') {
      d = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'Z') {
      d = c - 'A' + 10;
    } else {
      return 0;
    }
    v = v * 36 + d;
    // Checked after each digit, so v stays small enough that the next multiplication by 36 cannot
    // overflow 64 bits, however long the name is.
    if (v > std::numeric_limits<int32_t>::max()) return 0;
  }
  return static_cast<int32_t>(v);
}

bool forwardProcessDead(const std::string& path) {
  int32_t pid = forwardSocketPid(path);
  // A name without a usable pid proves nothing about its owner, and kill with 0 would address the
  // caller's whole process group.
  if (pid <= 0) return false;
  // Signal 0 only tests for existence. ESRCH alone means the process is gone; EPERM means it
  // exists but belongs to someone else.
  return ::kill(pid, 0) != 0 && errno == ESRCH;
}

base::Result<base::UniqueFd> dialForward(const std::string& path, std::chrono::milliseconds timeout) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Equal length is refused as well, because the zeroed address must keep at least one byte to
  // terminate the path.
  if (path.size() >= sizeof addr.sun_path) return dialError(path, ENAMETOOLONG);
  std::memcpy(addr.sun_path, path.data(), path.size());
  auto sock = unixSocket();
  if (!sock.ok()) return sock.error();
  base::UniqueFd fd = std::move(*sock);
  // The flags are kept so that blocking mode can be restored once connected; the socket is
  // non-blocking only to let poll bound the connect.
  int flags = ::fcntl(fd.get(), F_GETFL);
  ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK);

  int code = 0;
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    code = errno;
    // The connect did not finish at once, so poll waits for the socket to become writable and
    // SO_ERROR then tells how it ended, with 0 meaning success. An interrupted poll starts again
    // with the full timeout.
    if (code == EINPROGRESS || code == EAGAIN) {
      pollfd p{fd.get(), POLLOUT, 0};
      int n;
      do {
        n = ::poll(&p, 1, static_cast<int>(timeout.count()));
      } while (n < 0 && errno == EINTR);
      if (n == 0) return dialError(path, ETIMEDOUT);
      socklen_t len = sizeof code;
      if (n < 0 || ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &code, &len) != 0) code = errno;
    }
  }
  if (code != 0) {
    // A refused socket of a process that is gone is left over from a crash.
    struct stat st {};
    // The file goes only if the connect was refused, the pid in its name no longer exists and the
    // entry itself is a socket. A live but unresponsive instance therefore keeps its socket, and a
    // regular file under such a name is not deleted.
    if (code == ECONNREFUSED && forwardProcessDead(path) && ::lstat(path.c_str(), &st) == 0 &&
        S_ISSOCK(st.st_mode))
      ::unlink(path.c_str());
    // The dial still fails after the removal; ForwardTargets simply moves on to its next
    // candidate.
    return dialError(path, code);
  }
  ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

namespace {

std::string fileEntry(const FileTarget& f) {
  jsonrpc::json::Writer w;
  w.BeginObject();
  // A file name on this platform may hold bytes that are not valid UTF-8, which a JSON string
  // cannot carry; Base64 brings them through unchanged.
  w.Key("Path").String(base::Base64Encode(f.Path));
  w.Key("Line").Int(f.Line);
  w.Key("Col").Int(f.Col);
  w.EndObject();
  return w.Take();
}

std::string folderEntry(const std::string& path) {
  jsonrpc::json::Writer w;
  w.String(base::Base64Encode(path));
  return w.Take();
}

// One request of encoded entries.
struct Batch {
  std::vector<std::string> folders, files;
  // The sum of the entry sizes plus one separator each; brackets and keys are allowed for
  // separately by kBatchOverhead.
  size_t bytes = 0;
  size_t leftOut = 0;
  bool empty() const { return folders.empty() && files.empty(); }
};

// The items are already encoded JSON, so they are joined without quoting or escaping; no items
// give "[]".
std::string joined(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += items[i];
  }
  out.push_back(']');
  return out;
}

std::pair<std::string, std::string> encodeBatch(const Batch& b) {
  // A list of files is all an instance of any version reads; the object carries more.
  if (b.folders.empty() && b.leftOut == 0) return {"open.v1", joined(b.files)};
  std::string params = "{\"files\":" + joined(b.files) + ",\"folders\":" + joined(b.folders);
  if (b.leftOut > 0) params += ",\"leftOut\":" + std::to_string(b.leftOut);
  params.push_back('}');
  return {"open.v2", std::move(params)};
}

// What an object's keys, brackets and the left-out count cost beside the entries.
constexpr size_t kBatchOverhead = 64;

// Waits for the reply to one request within `timeout`, closing the stream when it
// passes so that a write the peer never reads ends too.
base::Result<jsonrpc::RawMessage> callWithin(jsonrpc::Conn& conn, const std::shared_ptr<jsonrpc::FdStream>& s,
                                             const std::string& method, const std::string& params,
                                             std::chrono::nanoseconds timeout, bool& timedOut) {
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), timeout);
  // Taken from the context so that the check after the call measures against the same instant the
  // call was given.
  const auto deadline = *ctx.Deadline();
  base::TimerHandle closer = base::DefaultTimers().AfterFunc(timeout, [s] { s->Close(); });
  auto reply = conn.Call(ctx, method, jsonrpc::RawMessage(params));
  const bool closed = !closer.Stop();
  // The timer's close and the context's deadline fall at about the same moment, and either may end
  // the call first, possibly as a plain closed-stream error. Any of the three signs therefore
  // counts as a timeout. The flag can be set beside a good reply, so the caller looks at the reply
  // first.
  timedOut = closed || ctx.Err().Is(base::ErrDeadlineExceeded()) || std::chrono::steady_clock::now() >= deadline;
  cancel.Cancel();
  return reply;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> encodeForwardRequests(const ForwardSet& targets,
                                                                       size_t maxParams) {
  // Starting with one batch means that even an empty set produces a request, "open.v1" with "[]",
  // and that back() and front() are valid.
  std::vector<Batch> batches(1);
  auto add = [&](std::string entry, bool folder) {
    // An empty batch takes its entry whatever the size, so an oversized entry travels alone and
    // the loop always advances. With maxParams 200 and entries of 60 bytes, the second needs 61 +
    // 60 + 1 + 64 = 186 and fits; the third needs 122 + 60 + 1 + 64 = 247 and opens a new batch.
    if (!batches.back().empty() && batches.back().bytes + entry.size() + 1 + kBatchOverhead > maxParams)
      batches.emplace_back();
    Batch& b = batches.back();
    b.bytes += entry.size() + 1;
    (folder ? b.folders : b.files).push_back(std::move(entry));
  };
  for (const std::string& f : targets.Folders) add(folderEntry(f), true);
  for (const FileTarget& f : targets.Files) add(fileEntry(f), false);
  // Set on one batch only, so the receiver counts the omitted files once. A nonzero count also
  // turns a batch of files alone into "open.v2".
  batches.back().leftOut = targets.LeftOut;
  std::vector<std::pair<std::string, std::string>> out;
  out.reserve(batches.size());
  for (const Batch& b : batches) out.push_back(encodeBatch(b));
  return out;
}

std::pair<std::string, std::string> encodeForwardRequest(const ForwardSet& targets) {
  // With the largest possible limit nothing is split, so the first request holds all the targets.
  return encodeForwardRequests(targets, std::numeric_limits<size_t>::max()).front();
}

base::Result<int64_t> sendForwardRequest(base::UniqueFd fd, const ForwardSet& targets,
                                         std::chrono::nanoseconds timeout) {
  auto stream = jsonrpc::FdStream::Make(fd.get(), fd.get());
  if (!stream.ok()) return stream.error();
  // Released only after the stream exists: until then fd still closes the descriptor on the error
  // return, and afterwards the stream is responsible for it.
  fd.release();
  std::shared_ptr<jsonrpc::FdStream> s = *stream;

  // The read loop's end, so a frame that was too large reaches the caller as it is.
  struct Closed {
    std::mutex mu;
    base::Error err;
  };
  // Shared with the OnClose callback, so the record stays valid however long the connection keeps
  // that callback.
  auto closed = std::make_shared<Closed>();
  jsonrpc::Options opts;
  opts.MaxMessageSize = kForwardMaxMessage;
  opts.OnClose = [closed](const base::Error& err) {
    std::lock_guard<std::mutex> lock(closed->mu);
    closed->err = err;
  };
  // The reply's time limit needs the timer service as much as the reply needs a reader.
  if (base::Error err = base::TryDefaultTimers())
    return base::Errorf("cannot hand over to the running editor: {}", err.message());
  auto started = jsonrpc::Conn::TryNew(s, s, std::move(opts));
  if (!started.ok()) return base::Errorf("cannot hand over to the running editor: {}", started.error().message());
  std::unique_ptr<jsonrpc::Conn> conn = std::move(*started);

  // Each request waits for its reply, so the instance opens them in order. What it
  // could not open is reported and the rest still goes; a lost connection ends it.
  std::vector<base::Error> failures;
  int64_t pid = 0;
  for (const auto& [method, params] : encodeForwardRequests(targets)) {
    bool timedOut = false;
    auto reply = callWithin(*conn, s, method, params, timeout, timedOut);
    if (reply.ok()) {
      auto doc = jsonrpc::json::Doc::Parse(reply->data);
      // The last parsed reply decides the pid, and one that is not an integer resets it to 0, for
      // which forwardedNotice names no pid.
      if (doc.ok()) pid = (*doc)->Root().Int().value_or(0);
      continue;
    }
    base::Error err = reply.error();
    // After a timeout the stream may already be closed, so no further request is sent; failures
    // gathered earlier are reported along with it.
    if (timedOut) return base::Error::Join({base::Error::Join(failures), errNoResponse()});
    if (const auto* rpc = jsonrpc::AsRPCError(err)) {
      // Ends the hand-over with advice the user can act on instead of the bare protocol message.
      // Folders are encoded first, so this usually shows before any file is sent.
      if (method == "open.v2" && rpc->Code == jsonrpc::kMethodNotFound)
        return base::Error::Join({base::Error::Join(failures), errNoFolderForwarding()});
      failures.push_back(base::Error::New(rpc->Message));
      // An instance that does not know "open.v1" is not asked again; other errors concern this
      // request's targets, and the next request still goes.
      if (rpc->Code == jsonrpc::kMethodNotFound) break;
      continue;
    }
    if (err.Is(jsonrpc::ErrClosed())) {
      // Wait briefly for the read loop to record why it ended.
      (void)conn->Done().Wait(std::chrono::seconds(1));
      std::lock_guard<std::mutex> lock(closed->mu);
      // An ordinary end of stream says no more than the closed error already does, so only a more
      // specific cause replaces it.
      if (closed->err && !closed->err.Is(jsonrpc::ErrEOF()) && !closed->err.Is(jsonrpc::ErrStreamClosed()))
        err = closed->err;
    }
    failures.push_back(err);
    break;
  }
  // One failure makes the whole result an error, even if other requests succeeded and their
  // targets were opened.
  if (!failures.empty()) return base::Error::Join(std::move(failures));
  return pid;
}

base::Result<int64_t> ForwardTargets(const ForwardSet& targets) {
  const std::string prefix = forwardPrefix();

  // A terminal of a running instance names that instance first.
  std::string tried;
  if (const char* env = std::getenv("ZUV_FORWARD_SOCKET"); env && *env) {
    std::string p = base::Clean(env);
    // The variable is only a hint: it must be absolute, match this configuration's prefix and lie
    // in a directory that passes the same check as the default one. Otherwise it is ignored and
    // the search below runs.
    if (base::IsAbs(p) && isCandidateName(base::Base(p), prefix) && !checkForwardDir(base::Dir(p))) {
      auto fd = dialForward(p);
      // Once connected, the outcome is final. Trying another instance after a failed request could
      // open the same targets twice.
      if (fd.ok()) return sendForwardRequest(std::move(*fd), targets);
      tried = p;
    }
  }

  const std::string dir = forwardDirectory();
  // A missing or unacceptable directory is treated like finding no instance, so start-up carries
  // on by itself.
  if (checkForwardDir(dir)) return ErrNoRunningEditor();
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  // Newest start time first: names sort by it.
  std::sort(names.begin(), names.end(), std::greater<>());
  for (const std::string& name : names) {
    if (!isCandidateName(name, prefix)) continue;
    std::string path = base::Join(dir, name);
    // This socket has just failed, and dialling it again could cost another full timeout.
    if (path == tried) continue;
    auto fd = dialForward(path);
    // A failed dial is not reported; the next older socket is tried, and dialForward may have
    // removed a leftover one on the way.
    if (!fd.ok()) continue;
    return sendForwardRequest(std::move(*fd), targets);
  }
  return ErrNoRunningEditor();
}

}  // namespace zuv::app
