/*
 * Runs the forwarding server and client against each other over real Unix sockets in a temporary
 * directory, then drives the application's open step directly. Server fixtures put an open hook on
 * a fake loop: one records what arrives and answers at once, another keeps the answer back until
 * the test gives it. Scripted peers stand in where a reply must be odd, silent or of the earlier
 * kind. Socket names and the directory come from the environment and the configuration folder, so
 * a sandbox has to exist before a path is built. Hooks run while the test thread waits, so what
 * they share is guarded by a mutex.
 */
#include "app/exec/forward.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "app/exec/testing_exec_test.h"
#include "app/shell/loop.h"
#include "app/shell/testing_shell_test.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/sha256.h"
#include "base/tempdir.h"
#include "base/text.h"
#include "base/timer.h"
#include "config/paths.h"
#include "jsonrpc/codec.h"
#include "jsonrpc/conn.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"

namespace zuv::app {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testing::ScopedEnv;

// A private TMPDIR and configuration folder, and the forwarding directory in it.
struct ForwardSandbox {
  // Declared first because tmp's initialiser reads its path. Members are destroyed in reverse, so
  // TMPDIR is put back before the directory object goes.
  base::TempDir dir{"zuv-fwd"};
  ScopedEnv tmp{"TMPDIR", dir.path()};
  // Replaces whatever the surrounding terminal exported, so that a test run started inside a
  // running editor does not hand its files to that editor.
  ScopedEnv sock{"ZUV_FORWARD_SOCKET", ""};
  std::string forwardDir;
  ForwardSandbox() {
    fs::create_directories(dir.Join("cfg"));
    config::SetConfigDirOverride(dir.Join("cfg"));
    // Reads TMPDIR, so it must come after the members above are set. The directory is then made
    // with mode 0700, because the client refuses one that others can read.
    forwardDir = forwardDirectory();
    ::mkdir(forwardDir.c_str(), 0700);
  }
  ~ForwardSandbox() { config::SetConfigDirOverride(""); }
  // The millis value ranks instances: a larger one counts as started later and is tried first. The
  // prefix is computed at call time, so the path belongs to whatever configuration folder is in
  // force then. Passing another pid makes the name point at a different process.
  std::string SocketPath(int64_t millis, int64_t pid = ::getpid()) const {
    return base::Join(forwardDir, forwardSocketName(forwardPrefix(), millis, pid));
  }
};

// A server whose open step records what it was given and answers with `err`.
struct RecordingServer {
  testing::FakeLoop loop;
  std::mutex mu;
  std::vector<ForwardSet> opened;
  base::Error err;
  // Declared last so it is destroyed first: the server's destructor stops it and waits for its
  // workers, and until then the hook may still touch loop, mu and opened through this.
  std::shared_ptr<ForwardServer> server;

  // The loop has to run before the first hand-over, since a worker passes its open step to it and
  // waits. MaxClients is left at the default of ForwardHost.
  explicit RecordingServer(const std::string& path) {
    loop.Start();
    ForwardHost host{loop.Loop(), [this](const ForwardSet& s, ForwardDone done) {
                       base::Error e;
                       {
                         // Records the set and copies the answer in one locked step, then releases
                         // the lock before done, which wakes the waiting worker. Since the record
                         // comes before the answer, a client that has its reply can rely on Count
                         // including its request.
                         std::lock_guard<std::mutex> lock(mu);
                         opened.push_back(s);
                         e = err;
                       }
                       done(e);
                     }};
    auto srv = serveForward(path, std::move(host));
    EXPECT_TRUE(srv.ok()) << (srv.ok() ? "" : srv.error().message());
    if (srv.ok()) server = *srv;
  }
  size_t Count() {
    std::lock_guard<std::mutex> lock(mu);
    return opened.size();
  }
};

base::UniqueFd listenUnix(const std::string& path) {
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The zeroed address supplies the terminating null byte, so path must be shorter than sun_path.
  std::memcpy(addr.sun_path, path.data(), path.size());
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(::listen(fd.get(), 4), 0);
  return fd;
}

// A listening socket that answers the first request with a canned body (or never).
struct CannedPeer {
  base::UniqueFd listener;
  std::thread th;
  std::string path;
  std::string lastBody;

  // The thread starts in the constructor body, when the members it uses through this already
  // exist. The reply function gets the parsed request and returns the whole message body; an empty
  // body means that the peer stays silent.
  CannedPeer(const std::string& p, std::function<std::string(const jsonrpc::Message&)> reply)
      : listener(listenUnix(p)), path(p) {
    th = std::thread([this, reply = std::move(reply)] {
      base::UniqueFd c(::accept(listener.get(), nullptr, nullptr));
      if (!c) return;
      // The stream gets its own duplicates, so c stays usable for the plain reads below.
      // Duplicates share their status flags, which is why O_NONBLOCK has to be cleared again
      // before those reads can block.
      auto s = jsonrpc::FdStream::Make(::dup(c.get()), ::dup(c.get()));
      if (!s.ok()) return;
      jsonrpc::Codec codec(*s, *s, 0);
      auto m = codec.Receive();
      if (!m.ok()) return;
      // The stream made the shared descriptor non-blocking.
      ::fcntl(c.get(), F_SETFL, ::fcntl(c.get(), F_GETFL) & ~O_NONBLOCK);
      lastBody = m->Params.data;
      std::string body = reply(*m);
      if (body.empty()) {
        // Silence: hold the connection until the client gives up.
        char b;
        while (::read(c.get(), &b, 1) > 0) {
        }
        return;
      }
      (void)codec.Send(body);
      char b;
      // Holds the connection until the client hangs up, so that the client meets the reply and not
      // an early end of stream.
      while (::read(c.get(), &b, 1) > 0) {
      }
    });
  }
  // Shutting the listener down wakes an accept that no client ever came for; without it the join
  // would hang in a test that fails before dialling. The join also waits for a connected client to
  // close its end.
  ~CannedPeer() {
    ::shutdown(listener.get(), SHUT_RDWR);
    th.join();
    ::unlink(path.c_str());
  }
};

TEST(ForwardNames, BaseThirtySixTimeAndPid) {
  // The time is written in base 36 and padded to eight digits: 35 is z, giving 0000000z. The pid
  // is not padded: 12345 = 9*1296 + 18*36 + 33, which is 9, i, x. Equal width makes names with the
  // same prefix sort by time.
  EXPECT_EQ(forwardSocketName("abcd1234-", 35, 12345), "abcd1234-0000000z-9ix.sock");
  // A time of this century keeps 8 characters.
  EXPECT_EQ(forwardSocketName("p-", 1'760'000'000'000, 1), "p-mgj6k3cw-1.sock");
  // The pid is what follows the last dash, without the suffix, and either letter case is read.
  // Anything that is not a base 36 number fitting 32 bits gives 0, so 0 stands for no usable pid.
  struct Case {
    const char* name;
    int32_t pid;
  } cases[] = {
      {"/d/abcd1234-0000000z-9ix.sock", 12345},
      {"abcd1234-0000000z-9IX.sock", 12345},
      {"x-0.sock", 0},
      {"x-zzzzzzzzzzzz.sock", 0},  // beyond 32 bits
      {"x-9i_x.sock", 0},
      {"x-.sock", 0},
      {"9ix", 12345},  // no dash: the whole name
  };
  for (const auto& c : cases) EXPECT_EQ(forwardSocketPid(c.name), c.pid) << c.name;
}

TEST(ForwardNames, PrefixHashesTheAbsoluteConfigFolderAndDirectoryFollowsTmpdir) {
  ForwardSandbox sb;
  // The prefix is the first eight hex digits of the SHA-256 of the folder's path plus a dash,
  // which keeps instances with different configuration folders apart inside one directory.
  EXPECT_EQ(forwardPrefix(), base::SHA256Hex(sb.dir.Join("cfg")).substr(0, 8) + "-");
  // A relative folder is made absolute before hashing; otherwise the same folder would get a
  // different prefix depending on how it was spelled.
  EXPECT_EQ(forwardPrefixFor("rel"), forwardPrefixFor(*base::Abs("rel")));
  const std::string uid = std::to_string(::getuid());
  EXPECT_EQ(forwardDirectory(), sb.dir.path() + "/zuv-" + uid);
  // The first round has TMPDIR set but empty, the second has it unset; both fall back to /tmp.
  for (bool unset : {false, true}) {
    ScopedEnv e("TMPDIR", "");  // restores the sandbox's on leaving
    if (unset) unsetenv("TMPDIR");
    EXPECT_EQ(forwardDirectory(), "/tmp/zuv-" + uid);
  }
}

TEST(ForwardDirectory, OnlyAPrivateDirectoryOfTheUser) {
  struct stat own {};
  own.st_mode = S_IFDIR | 0700;
  own.st_uid = 1000;
  struct Case {
    const char* what;
    mode_t mode;
    uid_t uid;
    bool ok;
  } cases[] = {
      {"private", S_IFDIR | 0700, 1000, true}, {"group readable", S_IFDIR | 0750, 1000, false},
      {"world", S_IFDIR | 0755, 1000, false},  {"another user's", S_IFDIR | 0700, 1001, false},
      {"a link", S_IFLNK | 0700, 1000, false},
  };
  // Each row but the first breaks one condition: no access for group or others, owned by the given
  // user (1000 here), and a real directory. An Error converts to true when it holds a failure, so
  // !err means accepted.
  for (const auto& c : cases) {
    struct stat st = own;
    st.st_mode = c.mode;
    st.st_uid = c.uid;
    base::Error err = forwardDirOK("/t/zuv-1000", st, 1000);
    EXPECT_EQ(!err, c.ok) << c.what;
    if (err) {
      EXPECT_EQ(err.message(), "unsafe forwarding directory: /t/zuv-1000");
    }
  }
  base::TempDir d;
  std::string real = d.Join("real"), link = d.Join("link"), open = d.Join("open");
  ::mkdir(real.c_str(), 0700);
  ::mkdir(open.c_str(), 0755);
  ::symlink(real.c_str(), link.c_str());
  EXPECT_FALSE(checkForwardDir(real));
  // The link leads to the directory accepted just above and is still refused, so the check looks
  // at the link itself and does not follow it.
  EXPECT_EQ(checkForwardDir(link).message(), "unsafe forwarding directory: " + link);
  EXPECT_EQ(checkForwardDir(open).message(), "unsafe forwarding directory: " + open);
  // A missing directory keeps its system error, so a caller can tell it from one that exists but
  // is unsafe.
  EXPECT_EQ(base::Errno(checkForwardDir(d.Join("missing"))), ENOENT);
}

TEST(ForwardWire, FilesAloneAreV1AndAnyFolderMakesV2) {
  // Paths are bytes, while JSON strings are Unicode text, so they travel as Base64. These two
  // bytes would not survive as a plain JSON string.
  const std::string odd = std::string("/w/caf\xe9\xff.txt");  // not UTF-8
  ForwardSet files{{{odd, 3, 2}}, {}};
  auto [m1, p1] = encodeForwardRequest(files);
  EXPECT_EQ(m1, "open.v1");
  EXPECT_EQ(p1.front(), '[');
  auto back = decodeForwardParams(m1, p1);
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->Files.size(), 1u);
  EXPECT_EQ(back->Files[0], (FileTarget{odd, 3, 2}));

  ForwardSet folder{{}, {"/w/sub\x80"}};
  auto [m2, p2] = encodeForwardRequest(folder);
  EXPECT_EQ(m2, "open.v2");
  // The seven bytes of the folder encode as L3cv for "/w/", c3Vi for "sub" and gA== for the single
  // byte 0x80. The empty file list is still written out.
  EXPECT_EQ(p2, R"({"files":[],"folders":["L3cvc3VigA=="]})");
  back = decodeForwardParams(m2, p2);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->Folders, folder.Folders);
}

// Each request stays within the limit and the receiver reads back every target in
// order; the count of files left out rides on the last one, which an instance of any
// version reads (unknown keys of "open.v2" are ignored).
TEST(ForwardWire, AHandOverSplitsIntoRequestsWithinTheLimit) {
  ForwardSet set;
  for (int i = 0; i < 5; i++) set.Folders.push_back("/w/folder" + std::to_string(i));
  for (int i = 0; i < 40; i++) set.Files.push_back({"/w/f" + std::to_string(i), i, 1});
  // This path is 303 bytes, which Base64 turns into 404 characters, so no split can bring its
  // request under 200. It has to be sent over the limit rather than dropped.
  set.Files[7].Path = "/w/" + std::string(300, 'x');  // alone past the limit
  set.LeftOut = 3;
  constexpr size_t kMax = 200;
  auto requests = encodeForwardRequests(set, kMax);
  ASSERT_GT(requests.size(), 5u);
  ForwardSet back;
  for (size_t i = 0; i < requests.size(); i++) {
    const auto& [method, params] = requests[i];
    SCOPED_TRACE(params);
    // Going past the limit is allowed just for the request that carries the long path.
    if (params.size() > kMax) {
      EXPECT_NE(params.find(base::Base64Encode(set.Files[7].Path)), std::string::npos);
    }
    auto got = decodeForwardParams(method, params);
    ASSERT_TRUE(got.ok()) << got.error().message();
    // Version 2 is used exactly when a request has something version 1 cannot express: a folder or
    // a count of files left out. Plain file requests stay at version 1, even within a split
    // hand-over.
    EXPECT_EQ(method == "open.v2", !got->Folders.empty() || got->LeftOut > 0);
    // The count must appear once. If several requests carried it, the receiver would report the
    // same files again for each of them.
    EXPECT_EQ(got->LeftOut, i + 1 == requests.size() ? 3u : 0u);
    back.Folders.insert(back.Folders.end(), got->Folders.begin(), got->Folders.end());
    back.Files.insert(back.Files.end(), got->Files.begin(), got->Files.end());
  }
  EXPECT_EQ(back.Folders, set.Folders);
  EXPECT_EQ(back.Files, set.Files);
  EXPECT_EQ(encodeForwardRequests(set).size(), 1u);
  // No folder here, yet the left-out count of 2 alone turns the request into the object form. "/a"
  // encodes as L2E=.
  EXPECT_EQ(encodeForwardRequest(ForwardSet{{{"/a", 0, 0}}, {}, 2}).second,
            R"({"files":[{"Path":"L2E=","Line":0,"Col":0}],"folders":[],"leftOut":2})");
}

TEST(ForwardWire, UndecodableParamsAreErrors) {
  // YQ== is valid Base64 for "a", so the rows using it fail on the quoted Line or the fractional
  // Col and not on the path. The two versions also reject each other's top-level shape: v1 wants a
  // list, v2 an object. A method other than these two fails before its parameters are parsed.
  struct Case {
    const char* method;
    const char* params;
  } bad[] = {
      {"open.v1", R"([{"Path":"***"}])"},
      {"open.v1", R"([{"Path":"YQ==","Line":"3"}])"},
      {"open.v1", R"([{"Path":"YQ==","Col":1.5}])"},
      {"open.v1", R"({"files":[]})"},
      {"open.v2", R"([])"},
      {"open.v2", R"({"folders":[3]})"},
      {"open.v2", R"({"folders":{}})"},
      {"open.v2", R"({"leftOut":-1})"},
      {"open.v2", R"({"leftOut":"2"})"},
      {"open.v1", R"([)"},
      {"open.v3", R"([])"},
  };
  for (const auto& c : bad) EXPECT_FALSE(decodeForwardParams(c.method, c.params).ok()) << c.params;
  // A null list counts as absent, and so does the missing "files" key, so the result is an empty
  // set and not an error.
  auto ok = decodeForwardParams("open.v2", R"({"folders":null})");
  EXPECT_TRUE(ok.ok() && ok->empty());
}

TEST(ForwardTargetsTest, LaterInstanceFirstAndTheTerminalsOwnSocketWins) {
  ForwardSandbox sb;
  RecordingServer older(sb.SocketPath(1000));
  RecordingServer newer(sb.SocketPath(2000));
  ForwardSet set{{{"/w/a.txt", 1, 0}}, {}};

  // Both servers live in this process and reply with the same pid, so the counts are what tells
  // which one took the hand-over.
  auto pid = ForwardTargets(set);
  ASSERT_TRUE(pid.ok()) << pid.error().message();
  EXPECT_EQ(*pid, ::getpid());
  EXPECT_EQ(newer.Count(), 1u);
  EXPECT_EQ(older.Count(), 0u);

  {
    // The extra slashes and the dot spell the same file differently; it must still be recognised
    // as a socket in the forwarding directory. The older instance then wins over the newer one.
    ScopedEnv env("ZUV_FORWARD_SOCKET", sb.forwardDir + "//./" + base::Base(sb.SocketPath(1000)));
    ASSERT_TRUE(ForwardTargets(set).ok());
    EXPECT_EQ(older.Count(), 1u);
  }
  // Another configuration folder's socket, or no ".sock": ignored.
  for (std::string other :
       {base::Join(sb.forwardDir, "00000000-0000000z-1.sock"), sb.SocketPath(1000) + ".x"}) {
    ScopedEnv env("ZUV_FORWARD_SOCKET", other);
    ASSERT_TRUE(ForwardTargets(set).ok());
  }
  EXPECT_EQ(older.Count(), 1u);
  // One hand-over from the first call plus one for each of the two ignored values, which fell back
  // to the scan.
  EXPECT_EQ(newer.Count(), 3u);
  {
    std::lock_guard<std::mutex> lock(newer.mu);
    EXPECT_EQ(newer.opened[0].Files, set.Files);
  }

  newer.server->Stop();
  older.server->Stop();
  EXPECT_FALSE(fs::exists(sb.SocketPath(1000)));
  EXPECT_FALSE(fs::exists(sb.SocketPath(2000)));
  // Stopping removed both socket files, so the scan finds nothing, and that has an error of its
  // own that callers can test for.
  EXPECT_TRUE(ForwardTargets(set).error().Is(ErrNoRunningEditor()));
}

// A socket file nobody listens on, named for pid.
std::string deadSocket(const ForwardSandbox& sb, int64_t millis, int64_t pid) {
  std::string path = sb.SocketPath(millis, pid);
  base::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.data(), path.size());
  EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  return path;  // closing without listening leaves a refusing file
}

TEST(ForwardTargetsTest, StaleSocketOfADeadProcessIsRemovedALiveOneStays) {
  ForwardSandbox sb;
  pid_t child = ::fork();
  // _exit leaves without running the test program's exit handlers in the child. The parent then
  // reaps it, because a zombie still counts as an existing process and its socket would not look
  // stale.
  if (child == 0) _exit(0);
  ::waitpid(child, nullptr, 0);
  // Ranked by time the dead socket comes first (3000), then one that refuses but names this living
  // process (2000), then the real server (1000). The hand-over has to get past both to arrive.
  std::string dead = deadSocket(sb, 3000, child);
  std::string live = deadSocket(sb, 2000, ::getpid());
  RecordingServer oldest(sb.SocketPath(1000));

  {
    // Tried once as the terminal's socket, not again in the scan.
    ScopedEnv env("ZUV_FORWARD_SOCKET", dead);
    auto pid = ForwardTargets(ForwardSet{{}, {"/w"}});
    ASSERT_TRUE(pid.ok()) << pid.error().message();
  }
  EXPECT_EQ(oldest.Count(), 1u);
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_TRUE(fs::exists(live));
}

TEST(ForwardTargetsTest, UnsafeDirectoryMeansNoRunningEditor) {
  ForwardSandbox sb;
  RecordingServer srv(sb.SocketPath(1000));
  ::chmod(sb.forwardDir.c_str(), 0755);
  // The server is still listening here; the directory's mode alone makes the client give up.
  // Restoring 0700 makes the same call succeed, which rules out other causes.
  EXPECT_TRUE(ForwardTargets(ForwardSet{{{"/w/a", 0, 0}}, {}}).error().Is(ErrNoRunningEditor()));
  ::chmod(sb.forwardDir.c_str(), 0700);
  EXPECT_TRUE(ForwardTargets(ForwardSet{{{"/w/a", 0, 0}}, {}}).ok());
}

TEST(ForwardTargetsTest, ForwardableTargetsNeverCarryAWorkspaceOrPullRequest) {
  base::TempDir d;
  std::string f = d.WriteFile("f.txt", "x\n");
  // The suffix :3 becomes the line and leaves the column 0. The directory goes to the folders, and
  // the option adds no target.
  ForwardSet got = ForwardableTargets({f + ":3", d.path(), "--new-window"});
  ASSERT_EQ(got.Files.size(), 1u);
  EXPECT_EQ(got.Files[0], (FileTarget{f, 3, 0}));
  EXPECT_EQ(got.Folders, std::vector<std::string>{d.path()});
  // One such argument empties the whole set. The file next to it is not forwarded alone, as that
  // would split the invocation between two editors.
  EXPECT_TRUE(ForwardableTargets({f, "--workspace", d.Join("w.zuv")}).empty());
  EXPECT_TRUE(ForwardableTargets({f, "https://github.com/o/r/pull/1"}).empty());
}

// A server of the earlier kind: one JSON-RPC connection per client, a worker per
// request, "open.v1" and "open.v2" read as they always were.
struct EarlierServer {
  base::UniqueFd listener;
  std::thread th;
  std::mutex mu;
  std::vector<ForwardSet> opened;

  explicit EarlierServer(const std::string& path) : listener(listenUnix(path)) {
    th = std::thread([this] {
      // Takes a single connection, which is enough because all requests of one hand-over travel on
      // it.
      int c = ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) return;
      auto s = jsonrpc::FdStream::Make(c, c);
      if (!s.ok()) return;
      jsonrpc::Options opts;
      opts.MaxMessageSize = kForwardMaxMessage;
      opts.OnRequest = [this](const std::string& method, const jsonrpc::RawMessage& params)
          -> base::Result<jsonrpc::RawMessage> {
        auto set = decodeForwardParams(method, params.data);
        if (!set.ok()) return set.error();
        // The lock covers just the record, after decoding. The test thread takes the same lock to
        // copy the list.
        std::lock_guard<std::mutex> lock(mu);
        opened.push_back(*set);
        // A fixed result instead of a real pid, so the test can see that this server answered.
        return jsonrpc::RawMessage("7");
      };
      auto conn = jsonrpc::Conn::New(*s, *s, std::move(opts));
      // Keeps the connection object alive until the client hangs up; returning earlier would end
      // it between two requests.
      conn->Done().Wait();
    });
  }
  // The join comes before any member is destroyed, since the request handler writes to opened
  // under mu.
  ~EarlierServer() {
    ::shutdown(listener.get(), SHUT_RDWR);
    th.join();
  }
};

// What ran into the message limit ("write: broken pipe", nothing opened) now goes as
// several requests, in order, to this version and to one of the earlier kind.
TEST(ForwardTargetsTest, AHandOverPastTheMessageLimitArrivesWholeAndInOrder) {
  ForwardSandbox sb;
  ForwardSet set;
  set.Folders = {"/w/one", "/w/two"};
  // 3,000 files of 290-byte paths: about 1.2 MiB of requests.
  for (int i = 0; i < 3000; i++) {
    // The padding shrinks as the number grows, so each path has 287 bytes and is distinct. Base64
    // makes that 384 characters, or 1,152,000 for all 3,000 files before any JSON around them.
    std::string n = std::to_string(i);
    set.Files.push_back({"/w/" + std::string(280 - n.size(), 'p') + n + ".txt", i % 7, 0});
  }
  set.LeftOut = 4;
  struct Case {
    const char* what;
    std::function<std::vector<ForwardSet>()> run;
  } cases[] = {
      {"this version",
       [&] {
         RecordingServer srv(sb.SocketPath(1000));
         auto pid = ForwardTargets(set);
         EXPECT_TRUE(pid.ok()) << pid.error().message();
         // The result is copied out under the lock before srv is destroyed, because the lock is
         // declared after the server and released first.
         std::lock_guard<std::mutex> lock(srv.mu);
         return srv.opened;
       }},
      {"an earlier server",
       [&] {
         EarlierServer srv(sb.SocketPath(2000));
         auto pid = ForwardTargets(set);
         EXPECT_TRUE(pid.ok() && *pid == 7) << (pid.ok() ? "" : pid.error().message());
         std::lock_guard<std::mutex> lock(srv.mu);
         return srv.opened;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<ForwardSet> got = c.run();
    ASSERT_GT(got.size(), 1u);
    ForwardSet all;
    for (const ForwardSet& g : got) {
      all.Folders.insert(all.Folders.end(), g.Folders.begin(), g.Folders.end());
      all.Files.insert(all.Files.end(), g.Files.begin(), g.Files.end());
    }
    EXPECT_EQ(all.Folders, set.Folders);
    EXPECT_EQ(all.Files, set.Files);
    EXPECT_EQ(got.front().Folders, set.Folders) << "folders come first";
    EXPECT_EQ(got.back().LeftOut, 4u);
  }
}

// Files past the cap are cut before anything is sent; the second invocation says so
// and succeeds.
TEST(ForwardTargetsTest, TheCapCutsTheHandOverAndTheNoticeSaysSo) {
  base::TempDir d;
  std::vector<std::string> args;
  // The bound is inclusive, so this makes one path more than the cap. The files do not exist on
  // disk, and they still count as file targets.
  for (size_t i = 0; i <= maxOpenFiles(); i++) args.push_back(d.Join("n" + std::to_string(i)));
  ForwardSet got = ForwardableTargets(args);
  ASSERT_EQ(got.Files.size(), maxOpenFiles());
  EXPECT_EQ(got.Files.back().Path, args[maxOpenFiles() - 1]);
  EXPECT_EQ(got.LeftOut, 1u);
  // A pid of 0 leaves the pid out of the notice, and a left-out count of 0 leaves out the second
  // line.
  EXPECT_EQ(forwardedNotice(42, 1), "opened in running editor (pid 42)\nzuv: 1 file was left out: one request opens at most " +
                                        std::to_string(maxOpenFiles()) + " files");
  EXPECT_EQ(forwardedNotice(0), "opened in running editor");
}

TEST(ForwardReplies, ErrorsTimeoutsAndOddResults) {
  ForwardSandbox sb;
  // Echoes the id of the request, so the client can match the canned answer to its call; the rows
  // then differ only in the part after it.
  auto reply = [](std::string rest) {
    return [rest](const jsonrpc::Message& m) {
      return R"({"jsonrpc":"2.0","id":)" + m.ID.data + "," + rest + "}";
    };
  };
  struct Case {
    const char* what;
    ForwardSet set;
    std::function<std::string(const jsonrpc::Message&)> reply;
    std::string want;  // error text; empty: success with wantPid
    int64_t wantPid = 0;
  };
  // The same error code is treated differently by content: for folders it becomes advice to
  // restart or use --new-window, while for files the peer's own text passes through.
  ForwardSet files{{{"/w/a", 0, 0}}, {}}, folders{{}, {"/w"}};
  std::vector<Case> cases = {
      {"folder method unknown", folders,
       reply(R"("error":{"code":-32601,"message":"method not supported: open.v2"})"),
       "the running editor does not support folder forwarding; restart it with this version of zuv or use "
       "--new-window"},
      {"files method unknown", files, reply(R"("error":{"code":-32601,"message":"method not supported: x"})"),
       "method not supported: x"},
      {"other error", files, reply(R"("error":{"code":-32603,"message":"open a: denied"})"),
       "open a: denied"},
      {"string result", files, reply(R"("result":"12")"), "", 0},
      {"integer result", files, reply(R"("result":4321)"), "", 4321},
      {"huge reply", files,
       [](const jsonrpc::Message& m) {
         // The payload alone is 1 << 20 = 1048576 characters, so the envelope around it pushes the
         // body past the limit.
         return R"({"jsonrpc":"2.0","id":)" + m.ID.data + R"(,"result":")" + std::string(1 << 20, 'a') +
                "\"}";
       },
       "exceeds the 1048576 byte limit"},
  };
  int64_t t = 1000;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    CannedPeer peer(sb.SocketPath(++t), c.reply);
    // Dials the peer directly, bypassing the search through the directory, so a failure can come
    // from this peer alone. The increasing time gives each case a socket name of its own.
    auto fd = dialForward(peer.path);
    ASSERT_TRUE(fd.ok());
    auto got = sendForwardRequest(std::move(*fd), c.set);
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, c.wantPid);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().message().find(c.want), std::string::npos) << got.error().message();
    }
  }
  // No reply in time.
  CannedPeer silent(sb.SocketPath(++t), [](const jsonrpc::Message&) { return std::string(); });
  auto fd = dialForward(silent.path);
  ASSERT_TRUE(fd.ok());
  // The peer read the request and holds the connection without answering, so the short timeout
  // ends the call. The client then closes, which also lets the peer's thread finish.
  auto got = sendForwardRequest(std::move(*fd), files, 200ms);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "the running editor did not respond");
}

TEST(ForwardServerTest, UnknownMethodStepErrorsAndASilentClient) {
  ForwardSandbox sb;
  RecordingServer srv(sb.SocketPath(1000));
  // Set before the first hand-over, so no open step can be reading it yet.
  srv.err = base::Error::New("not a directory: /w/x");

  auto got = ForwardTargets(ForwardSet{{{"/w/a", 0, 0}}, {"/w/x"}});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().message(), "not a directory: /w/x");

  {
    auto fd = dialForward(srv.server->Path());
    ASSERT_TRUE(fd.ok());
    // The stream takes over the descriptor, so fd must let go of it or it would be closed twice.
    int raw = fd->release();
    auto st = jsonrpc::FdStream::Make(raw, raw);
    ASSERT_TRUE(st.ok());
    jsonrpc::Codec codec(*st, *st, 0);
    // Send returns an error value, so false means that it was written. The method is rejected on
    // the worker, before anything reaches the loop.
    ASSERT_FALSE(codec.Send(jsonrpc::EncodeRequest(1, "x", jsonrpc::RawMessage("[]"))));
    auto m = codec.Receive();
    ASSERT_TRUE(m.ok());
    ASSERT_TRUE(m->Error);
    EXPECT_EQ(m->Error->Code, -32601);
    EXPECT_EQ(m->Error->Message, "method not supported: x");
  }

  // Connected and silent: dropped after the first-request limit.
  auto fd = dialForward(srv.server->Path());
  ASSERT_TRUE(fd.ok());
  pollfd p{fd->get(), POLLIN, 0};
  // The 15 seconds must be longer than the server's limit for a first request. The end of stream
  // read below shows that a connection which said nothing is closed without an answer.
  ASSERT_EQ(::poll(&p, 1, 15000), 1);
  char b;
  EXPECT_EQ(::read(fd->get(), &b, 1), 0);
  srv.server->Stop();
  srv.server->Stop();
  // Just the first hand-over reached the open step. The unknown method and the silent connection
  // did not, and the second Stop returned at once because the server was already stopped.
  EXPECT_EQ(srv.Count(), 1u);
}

// Ends the seam however a test leaves.
struct FailingStarts {
  // The predicate is asked when a thread is about to start, and true makes that start fail.
  explicit FailingStarts(std::function<bool()> fail) { base::FailThreadStartsForTesting(std::move(fail)); }
  ~FailingStarts() { base::FailThreadStartsForTesting(nullptr); }
};

// Clients that connect and say nothing cost no worker: with room for one thread, the
// hand-over behind 20 of them is served. A worker the system cannot start is that
// client's error answer, and the server goes on.
TEST(ForwardServerTest, SilentClientsCostNoWorkerAndAFailedStartIsAnAnswer) {
  ForwardSandbox sb;
  RecordingServer srv(sb.SocketPath(1000));
  const ForwardSet files{{{"/w/a", 0, 0}}, {}};
  // Keeps the descriptors open for the whole test; otherwise the server would see hang-ups instead
  // of silent clients.
  std::vector<base::UniqueFd> silent;
  for (int i = 0; i < 20; i++) {
    auto fd = dialForward(srv.server->Path());
    ASSERT_TRUE(fd.ok());
    silent.push_back(std::move(*fd));
  }
  const auto main = std::this_thread::get_id();
  {
    auto started = std::make_shared<std::atomic<int>>(0);
    // Starts from the test thread belong to the client and are let through without being counted,
    // because the && stops before the increment. Of the others, the first counts 1 and succeeds,
    // and a second would count 2 and fail. A worker spent on a silent client would therefore leave
    // none for the hand-over.
    FailingStarts seam([main, started] { return std::this_thread::get_id() != main && ++*started > 1; });
    auto pid = ForwardTargets(files);
    EXPECT_TRUE(pid.ok()) << pid.error().message();
  }
  {
    // Now no server worker can start. The accept loop still holds the original descriptor, since
    // the worker was to get a duplicate, so it can send the error itself.
    FailingStarts seam([main] { return std::this_thread::get_id() != main; });
    auto pid = ForwardTargets(files);
    ASSERT_FALSE(pid.ok());
    EXPECT_EQ(pid.error().message(),
              "the running editor cannot take the hand-over: cannot start a thread: Resource temporarily unavailable");
  }
  auto pid = ForwardTargets(files);
  EXPECT_TRUE(pid.ok()) << pid.error().message();
  // The hand-overs before and after the failed one. The refused one never reached the open step.
  EXPECT_EQ(srv.Count(), 2u);
}

// A client that cannot start the thread that reads the answers says so, and the
// running editor still takes the next hand-over.
TEST(ForwardClientTest, AReaderThatCannotStartIsAnError) {
  ForwardSandbox sb;
  RecordingServer srv(sb.SocketPath(1000));
  const ForwardSet files{{{"/w/a", 0, 0}}, {}};
  const auto main = std::this_thread::get_id();
  {
    // The reverse of the server test: here just the starts made by the calling thread fail, which
    // hits the client's reader and leaves the server able to work.
    FailingStarts seam([main] { return std::this_thread::get_id() == main; });
    auto pid = ForwardTargets(files);
    ASSERT_FALSE(pid.ok());
    EXPECT_EQ(pid.error().message(), "cannot hand over to the running editor: cannot start a thread: "
                                     "Resource temporarily unavailable");
  }
  auto pid = ForwardTargets(files);
  EXPECT_TRUE(pid.ok()) << pid.error().message();
  EXPECT_EQ(srv.Count(), 1u);
}

// A server whose open step hands its done to the test, which answers when it likes;
// once `holding` is cleared the steps answer at once.
struct HoldingServer {
  testing::FakeLoop loop;
  std::mutex mu;
  std::condition_variable cv;
  std::vector<ForwardDone> held;
  bool holding = true;
  // Last member, so it is stopped before the hook's mutex, condition variable and list are
  // destroyed.
  std::shared_ptr<ForwardServer> server;

  HoldingServer(const std::string& path, size_t maxClients) {
    loop.Start();
    ForwardHost host{loop.Loop(),
                     [this](const ForwardSet&, ForwardDone done) {
                       // A unique_lock because the direct answer has to release it before calling
                       // done, which wakes the worker.
                       std::unique_lock<std::mutex> lock(mu);
                       if (!holding) {
                         lock.unlock();
                         done({});
                         return;
                       }
                       held.push_back(std::move(done));
                       cv.notify_all();
                     },
                     maxClients};
    auto srv = serveForward(path, std::move(host));
    EXPECT_TRUE(srv.ok());
    if (srv.ok()) server = *srv;
  }
  // The next open step's done.
  ForwardDone Take() {
    // Blocks until an open step has arrived, so on return the hand-over is known to be in
    // progress. Clearing the list drops any other hook, which ends its request unanswered; use it
    // with one hand-over pending.
    std::unique_lock<std::mutex> lock(mu);
    cv.wait(lock, [&] { return !held.empty(); });
    ForwardDone d = std::move(held.back());
    held.clear();
    return d;
  }
  void AnswerAtOnce() {
    std::lock_guard<std::mutex> lock(mu);
    holding = false;
  }
};

// The open step may answer on a later step of the loop: the reply waits for that
// answer, and a hook dropped unanswered or the server's end still ends the wait.
TEST(ForwardServerTest, TheReplyWaitsForTheLastOpenStep) {
  ForwardSandbox sb;
  HoldingServer srv(sb.SocketPath(1000), kForwardMaxClients);
  ASSERT_TRUE(srv.server);
  const ForwardSet files{{{"/w/a", 0, 0}}, {}};
  struct Case {
    std::string name;
    std::function<void(ForwardDone)> answer;
    std::string want;
  } cases[] = {
      {"answered later", [](ForwardDone d) { d(base::Error::New("Failed to open /w/a")); }, "Failed to open /w/a"},
      {"answered with success", [](ForwardDone d) { d({}); }, ""},
      {"dropped", [](ForwardDone) {}, "the running editor stopped before the files were opened"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string got = "<none>";
    // ForwardTargets blocks until the reply, so it needs a thread of its own while the test
    // answers. The join comes before got is read.
    std::thread client([&] {
      auto r = ForwardTargets(files);
      got = r.ok() ? "" : r.error().message();
    });
    // In the dropped case the callback's parameter is the last copy of the hook. Destroying it
    // ends the worker's wait with no outcome stored, and that becomes the error text.
    c.answer(srv.Take());
    client.join();
    EXPECT_EQ(got, c.want);
  }
  // Never answered: stopping the server ends the request.
  std::thread client([&] { EXPECT_FALSE(ForwardTargets(files).ok()); });
  // Kept alive past Stop on purpose: if it were destroyed earlier, the dropped hook would end the
  // wait and the test would not show that stopping does.
  ForwardDone never = srv.Take();
  srv.server->Stop();
  client.join();
}

// Past the bound a hand-over is told the editor is busy at once; the one being served
// goes on, and the next is served once it has ended.
TEST(ForwardServerTest, HandOversPastTheBoundAreAnsweredBusy) {
  ForwardSandbox sb;
  HoldingServer srv(sb.SocketPath(1000), 1);
  ASSERT_TRUE(srv.server);
  const ForwardSet files{{{"/w/a", 0, 0}}, {}};
  std::string first = "<none>";
  std::thread client([&] {
    auto r = ForwardTargets(files);
    first = r.ok() ? "" : r.error().message();
  });
  // Returns once the first hand-over is inside its open step, so it surely occupies the single
  // place when the second one comes.
  ForwardDone done = srv.Take();
  auto busy = ForwardTargets(files);
  ASSERT_FALSE(busy.ok());
  EXPECT_EQ(busy.error().message(), "the running editor is busy with other hand-overs; try again");
  done({});
  client.join();
  EXPECT_EQ(first, "");
  // The slot frees once the first client has hung up, a moment after its reply.
  srv.AnswerAtOnce();
  base::Result<int64_t> next = busy;
  // The server frees the place when its worker sees the client's end of stream, which may come
  // after the client has returned. The retries last about 30 seconds (3000 times 10 ms), and an
  // error other than busy fails at once.
  for (int i = 0; i < 3000 && !next.ok(); i++) {
    std::this_thread::sleep_for(10ms);
    next = ForwardTargets(files);
    if (!next.ok()) {
      ASSERT_EQ(next.error().message(), busy.error().message());
    }
  }
  EXPECT_TRUE(next.ok());
}

}  // namespace
}  // namespace zuv::app

namespace zuv::app {
namespace {

using testing::ScopedEnv;

struct ForwardWindow {
  testing::Sandbox sb;
  // Points the forwarding directory into the sandbox. It is declared after sb, whose path it
  // needs, and is in force before the window is built.
  ScopedEnv tmp{"TMPDIR", sb.dir.path()};
  std::unique_ptr<testing::Window> w;
  ForwardWindow() {
    w = std::make_unique<testing::Window>(std::vector<std::string>{sb.Work()});
    w->Init();
  }
};

TEST(StartForwardTest, ListensPrivatelyAndTheStopRemovesTheSocket) {
  ForwardWindow f;
  App& app = *f.w->app;
  auto stop = StartForward(app);
  const std::string path = app.forwardSocket;
  ASSERT_FALSE(path.empty()) << app.Status.Notification;
  EXPECT_EQ(base::Dir(path), forwardDirectory());
  struct stat st {};
  // lstat looks at the entry itself, so a link to a socket would not pass.
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::lstat(forwardDirectory().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  stop();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_EQ(app.forwardSocket, "");
  // Stands for a socket recorded later. The stop clears the field only while it still holds its
  // own path, so a late second call cannot wipe another value.
  app.forwardSocket = "other";
  stop();  // a second call changes nothing
  EXPECT_EQ(app.forwardSocket, "other");
}

TEST(StartForwardTest, AnUnsafeDirectoryIsReportedAndNothingListens) {
  ForwardWindow f;
  App& app = *f.w->app;
  const std::string dir = forwardDirectory();
  ::mkdir(dir.c_str(), 0755);
  ::chmod(dir.c_str(), 0755);
  auto stop = StartForward(app);
  EXPECT_EQ(app.Status.Notification, "forward: check directory: unsafe forwarding directory: " + dir);
  EXPECT_EQ(app.forwardSocket, "");
  EXPECT_TRUE(fs::is_empty(dir));
  // On failure the returned function does nothing, so a caller can run it without checking whether
  // listening began.
  stop();
}

// The reply of a request that ends within its open step; "<pending>" otherwise.
std::string openNow(App& app, const ForwardSet& s) {
  std::optional<base::Error> got;
  // The callback writes to a local variable, so use this helper only where the request finishes
  // before openForwarded returns.
  openForwarded(app, s, [&](base::Error e) { got = std::move(e); });
  return got ? got->message() : "<pending>";
}

TEST(OpenForwardedTest, FilesOpenAtTheirPlaceEvenWhenAFolderFails) {
  ForwardWindow f;
  App& app = *f.w->app;
  std::string file = f.sb.Write("f.txt", "one\ntwo\nthree\n");
  std::string missing = f.sb.Work("nope");
  app.Settings.Editor.FocusOnOpen = true;
  // The folder error is kept while the files open and is joined to their result at the end. The
  // target counts lines and columns from 1, the cursor from 0, so 3 and 2 become 2 and 1 below.
  EXPECT_EQ(openNow(app, ForwardSet{{{file, 3, 2}}, {missing}}), "not a directory: " + missing);
  EXPECT_EQ(app.EditorGroup->ActiveFilePath(), file);
  auto* t = app.EditorGroup->activeTab();
  ASSERT_TRUE(t && t->Cur);
  EXPECT_EQ(t->Cur->Line, 2);
  EXPECT_EQ(t->Cur->Col, 1);
  EXPECT_EQ(app.focusedRegion(), "editor");

  std::string sub = f.sb.Work("sub");
  fs::create_directories(sub);
  EXPECT_EQ(openNow(app, ForwardSet{{}, {sub}}), "");
  // The window's own folder and sub; the missing folder was not added by the failed request.
  ASSERT_EQ(app.Workspace.Folders.size(), 2u);
  EXPECT_EQ(app.Workspace.Folders[1].Path, sub);
}

// Thousands of files must not hold the loop: each step opens one slice, and the reply
// waits for the last. A request that comes meanwhile waits for its turn.
TEST(OpenForwardedTest, ManyFilesOpenASliceAStepAndTheReplyWaitsForTheLast) {
  ForwardWindow f;
  App& app = *f.w->app;
  std::vector<std::function<void()>> steps;
  // Collects the steps instead of posting them to a loop, so the test runs them one by one and can
  // look at the state in between.
  app.fileOpens.Post = [&](std::function<void()> step) { steps.push_back(std::move(step)); };
  app.fileOpens.SliceFiles = 3;
  ForwardSet many;
  for (int i = 0; i < 8; i++) many.Files.push_back({f.sb.Write("f" + std::to_string(i) + ".txt", "a\nb\n"), 0, 0});
  many.Files[7].Line = 2;
  std::optional<base::Error> first, second;
  openForwarded(app, many, [&](base::Error e) { first = e; });
  const std::string other = f.sb.Write("other.txt", "x\n");
  openForwarded(app, ForwardSet{{{other, 0, 0}}, {}}, [&](base::Error e) { second = e; });
  auto& g = *app.EditorGroup;
  auto openCount = [&] {
    int n = g.BufferForPath(other) ? 1 : 0;
    for (const auto& t : many.Files) n += g.BufferForPath(t.Path) ? 1 : 0;
    return n;
  };
  std::vector<int> opened{openCount()};
  std::vector<bool> replied{first.has_value()};
  while (!steps.empty()) {
    ASSERT_EQ(steps.size(), 1u) << "one step at a time";
    // Moved out and the list cleared before it runs, because running a step may post the next one
    // into the same list.
    auto step = std::move(steps.front());
    steps.clear();
    step();
    opened.push_back(openCount());
    replied.push_back(first.has_value());
  }
  // The first slice opens inside openForwarded itself, so the count begins at 3. Eight files in
  // slices of three leave two for the third slice, which stops at 8 instead of taking the other
  // request's file.
  EXPECT_EQ(opened, (std::vector<int>{3, 6, 8, 9})) << "a slice never reaches into the next request";
  EXPECT_EQ(replied, (std::vector<bool>{false, false, true, true})) << "the reply waits for the last file";
  ASSERT_TRUE(first && second);
  EXPECT_FALSE(*first) << first->message();
  EXPECT_FALSE(*second) << second->message();
  EXPECT_EQ(g.ActiveFilePath(), other);
  ASSERT_TRUE(g.SwitchToTabByPath(many.Files[7].Path));
  EXPECT_EQ(g.activeTab()->Cur->Line, 1);
  EXPECT_TRUE(g.activeTab()->ID.starts_with("editor-tab-")) << "identities given after the slices";
}

// A request beyond the cap opens its first files and the status bar says how many
// were left out, counting those the sender cut; reaching the cap is no failure, so
// the reply is a success (an earlier client exits 0 on it).
TEST(OpenForwardedTest, FilesBeyondTheCapAreLeftOutWithAMessage) {
  ForwardWindow f;
  App& app = *f.w->app;
  // A value other than 0 replaces the built-in cap, which keeps the test small.
  app.fileOpens.MaxFiles = 3;
  ForwardSet many;
  for (int i = 0; i < 5; i++) many.Files.push_back({f.sb.Write("f" + std::to_string(i) + ".txt", "a\n"), 0, 0});
  struct Case {
    size_t files, leftOut;
    std::string status;
  } cases[] = {
      {5, 0, "2 files were left out: one request opens at most 3 files"},
      {4, 0, "1 file was left out: one request opens at most 3 files"},
      {3, 6, "6 files were left out: one request opens at most 3 files"},
      {4, 6, "7 files were left out: one request opens at most 3 files"},
      {3, 0, ""},
  };
  // The number shown adds both cuts: with 4 files and 6 already left out by the sender, 4 - 3 + 6
  // = 7. With 3 files and nothing left out the sum is 0 and no message appears.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    // Cleared so that the last case, which expects no message, does not see the one before it.
    app.Status.Notification.clear();
    ForwardSet set{{many.Files.begin(), many.Files.begin() + static_cast<ptrdiff_t>(c.files)}, {}, c.leftOut};
    EXPECT_EQ(openNow(app, set), "");
    EXPECT_EQ(app.Status.Notification, c.status);
    // The same three files are asked for in each case, and opening them again adds no second tab.
    EXPECT_EQ(app.EditorGroup->OpenFilePaths(),
              (std::vector<std::string>{many.Files[0].Path, many.Files[1].Path, many.Files[2].Path}));
  }
  // A directory given as a file is a real failure, and the notice about left-out files must not
  // turn it into a success.
  EXPECT_NE(openNow(app, ForwardSet{{{f.sb.Work(), 0, 0}}, {}, 2}), "") << "a failure still fails";
}

// The real loop carries the steps: every file opens and the reply comes.
TEST(OpenForwardedTest, TheLoopRunsEveryStep) {
  ForwardWindow f;
  App& app = *f.w->app;
  app.fileOpens.SliceFiles = 4;
  ForwardSet many;
  for (int i = 0; i < 30; i++) many.Files.push_back({f.sb.Write("f" + std::to_string(i) + ".txt", "a\n"), 0, 0});
  std::optional<base::Error> got;
  openForwarded(app, many, [&](base::Error e) { got = e; });
  // Thirty files in slices of four need eight slices, so the request cannot be finished before the
  // loop runs.
  EXPECT_FALSE(got);
  EventLoop loop(*f.w->screen, f.w->renderer, app, f.w->running);
  loop.Start(nullptr);
  // The bound makes a lost step fail the test instead of hanging it.
  for (int i = 0; i < 100 && !got; i++) loop.Step();
  loop.End();
  ASSERT_TRUE(got);
  EXPECT_FALSE(*got);
  EXPECT_EQ(app.EditorGroup->ActiveFilePath(), many.Files.back().Path);
  EXPECT_EQ(app.EditorGroup->OpenFilePaths().size(), 30u);
}

}  // namespace
}  // namespace zuv::app
