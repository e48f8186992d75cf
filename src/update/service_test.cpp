#include "update/service.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <mutex>
#include <thread>

#include "base/oserror.h"
#include "base/sha256.h"
#include "base/tempdir.h"
#include "base/testing/env.h"
#include "base/testing/testing.h"

namespace zuv::update {
namespace {

using namespace std::chrono_literals;

using zuv::testing::ReadFile;
using zuv::testing::RunProgram;

// A test authority and a certificate for 127.0.0.1 it signed, made by the openssl
// program; one trusted by the tests, one that is not.
struct authority {
  // Declared first because the paths below are built from it as the members are initialised.
  base::TempDir dir{"zuv-ca"};
  std::string ca = dir.Join("ca.pem"), cert = dir.Join("srv.pem"), key = dir.Join("srv.key");
  // Makes a self-signed authority, then a key and request for the server, then the server's
  // certificate signed by that authority. Each step reads files the earlier ones left in dir, so
  // the order is fixed.
  authority() {
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // Puts the key options right after the subcommand: {"req", "-x509", ...} becomes {"req",
    // "-newkey", "ec", ..., "-x509", ...}. The signing step goes without them, as it makes no key.
    auto with = [&](std::vector<std::string> a) {
      a.insert(a.begin() + 1, ec.begin(), ec.end());
      return a;
    };
    dir.WriteFile("ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    RunProgram("openssl", dir.path(),
               with({"req", "-x509", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2", "-subj", "/CN=zuv-test-ca"}));
    RunProgram("openssl", dir.path(), with({"req", "-keyout", "srv.key", "-out", "srv.csr", "-subj", "/CN=127.0.0.1"}));
    RunProgram("openssl", dir.path(), {"x509", "-req", "-in", "srv.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
                                       "-CAcreateserial", "-out", "srv.pem", "-days", "2", "-extfile", "ext.cnf"});
  }
};

// Made on the first call and kept for the whole run, so openssl runs once per authority and not
// once per test.
const authority& trusted() {
  static authority a;
  return a;
}
// A second authority with the same subject name but a key of its own: the server's certificate
// seems to name it as issuer, yet the signature does not fit.
const authority& untrusted() {
  static authority a;
  return a;
}

// An https server on 127.0.0.1 with the trusted authority's certificate; routes are
// added before start().
struct server {
  httplib::SSLServer srv{trusted().cert.c_str(), trusted().key.c_str()};
  std::thread th;
  int port = 0;
  // Guards lastHeaders, which the server's threads write while the test's thread reads.
  std::mutex mu;
  httplib::Headers lastHeaders;

  // Binding happens before the thread starts, so port is set when this returns. The wait for
  // is_running() makes sure that requests, and the destructor's stop(), meet a server that is
  // already listening.
  void start() {
    port = srv.bind_to_any_port("127.0.0.1");
    th = std::thread([this] { srv.listen_after_bind(); });
    while (!srv.is_running()) std::this_thread::sleep_for(1ms);
  }
  // The thread uses srv and must end before the members go; destroying a joinable std::thread
  // would end the program. The joinable() test covers a server that was never started.
  ~server() {
    srv.stop();
    if (th.joinable()) th.join();
  }
  std::string url(const std::string& path) const { return "https://127.0.0.1:" + std::to_string(port) + path; }
  void serve(const std::string& path, std::string body, int status = 200) {
    // The handler keeps its own copies of body and status, since it runs long after serve() has
    // returned.
    srv.Get(path, [this, body, status](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard<std::mutex> lock(mu);
        lastHeaders = req.headers;
      }
      res.status = status;
      res.set_content(body, "application/octet-stream");
    });
  }
};

// The asset name is fixed so that the tests behave alike on every machine type. URL stays empty,
// and a test that calls Latest sets it.
Service testService(const server&) {
  Service s;
  s.CAFile = trusted().ca;
  s.AssetName = "zuv-linux-amd64";
  return s;
}

std::string releaseDoc(const std::string& tag) {
  return R"({"tag_name":")" + tag + R"(","body":"notes","assets":[]})";
}

TEST(UpdateService, LatestFromTheLocalServer) {
  server s;
  s.serve("/ok", releaseDoc("v1.4.0"));
  s.serve("/dev", releaseDoc("dev"));
  s.serve("/latest", releaseDoc("latest"));
  s.serve("/missing", "nothing here", 404);
  // 3 << 20 is 3,145,728 bytes of notes, more than Latest accepts. The body is cut inside the
  // string, so the failure shows up as broken JSON and not as a size error.
  s.serve("/huge", R"({"tag_name":"1.0.0","body":")" + std::string(3 << 20, 'a') + R"("})");
  // Registered directly because serve() cannot send a redirect.
  s.srv.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("http://127.0.0.1:1/repos/x");
  });
  s.start();
  Service svc = testService(s);

  svc.URL = s.url("/ok");
  auto r = svc.Latest(base::Context::Background());
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->Tag, "v1.4.0");
  EXPECT_EQ(r->Notes, "notes");
  {
    std::lock_guard<std::mutex> lock(s.mu);
    EXPECT_EQ(s.lastHeaders.find("User-Agent")->second, "zuv-update");
    // No credentials may go out with the request.
    EXPECT_EQ(s.lastHeaders.count("Authorization"), 0u);
  }

  struct Case {
    std::string address;
    std::string caFile;
    std::string want;  // the whole message, or a prefix ending in "…"
  };
  // The addresses need the bound port, so this table can only be built after start(). For "/moved"
  // the message names the redirect's target and not the address first asked for.
  const std::vector<Case> cases = {
      {s.url("/missing"), trusted().ca, "GET " + s.url("/missing") + ": 404 Not Found"},
      {s.url("/dev"), trusted().ca, R"(invalid release tag "dev")"},
      {s.url("/latest"), trusted().ca, R"(invalid release tag "latest")"},
      {s.url("/huge"), trusted().ca, "release: invalid JSON document"},
      {"http://127.0.0.1:" + std::to_string(s.port) + "/ok", trusted().ca,
       "refusing non-https address http://127.0.0.1:" + std::to_string(s.port) + "/ok"},
      {s.url("/moved"), trusted().ca, "refusing non-https address http://127.0.0.1:1/repos/x"},
      {s.url("/ok"), untrusted().ca, "…"},
  };
  for (const auto& c : cases) {
    svc.URL = c.address;
    svc.CAFile = c.caFile;
    auto got = svc.Latest(base::Context::Background());
    ASSERT_FALSE(got.ok()) << c.address;
    // A lone "…" asks only for a failure, because the wording of a certificate error belongs to
    // the TLS library.
    if (c.want != "…") {
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
}

// Shell scripts work as executables here because CheckVersion only runs the file and reads its
// first line. kBroken prints nothing and exits with 1.
const std::string kOld = "#!/bin/sh\necho 'zuv 1.0.0'\n";
const std::string kNew = "#!/bin/sh\necho 'zuv 9.9.9'\n";
const std::string kBroken = "#!/bin/sh\nexit 1\n";

// The "*" before the name must be dropped by ParseChecksums, as replace looks the asset up by its
// bare name.
std::string sumLine(const std::string& bytes, const std::string& name) {
  return base::SHA256Hex(bytes) + "  *" + name + "\n";
}

// Finds what an update may leave behind: temporary files and backups. The names come in directory
// order, which is not sorted, so the exact comparisons below expect one name at most.
std::vector<std::string> leftovers(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (auto* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n.rfind(".zuv-update-", 0) == 0 || (n.size() > 4 && n.substr(n.size() - 4) == ".old")) out.push_back(n);
    }
    ::closedir(d);
  }
  return out;
}

// A release of kNew (or another asset) served by the local server, and an installed
// executable holding kOld with mode 0750.
struct replacement {
  server s;
  base::TempDir dir{"zuv-update"};
  std::string exe = dir.Join("zuv");
  Release rel;
  Service svc;

  // With sums empty the checksum file fits the asset, so even kBroken passes the digest check and
  // fails only when it is run. A caller passes sums to serve a wrong or missing entry.
  explicit replacement(const std::string& asset = kNew, std::string sums = "") {
    if (sums.empty()) sums = sumLine(asset, "zuv-linux-amd64");
    s.serve("/checksums.txt", sums);
    s.serve("/zuv-linux-amd64", asset);
    s.start();
    dir.WriteFile("zuv", kOld);
    ::chmod(exe.c_str(), 0750);
    rel.Tag = "9.9.9";
    // The order counts: a case below changes the executable's address through Assets[1].
    rel.Assets = {{"checksums.txt", s.url("/checksums.txt")}, {"zuv-linux-amd64", s.url("/zuv-linux-amd64")}};
    svc = testService(s);
  }
  base::Error apply() { return svc.Apply(base::Context::Background(), rel, {Kind::Executable, exe}); }
  mode_t mode() {
    struct stat st {};
    ::stat(exe.c_str(), &st);
    return st.st_mode & 0777;
  }
};

TEST(UpdateReplace, HappyPathNeverLeavesThePathMissing) {
  replacement r;
  std::atomic<bool> stop{false};
  std::atomic<int> missing{0};
  // Polls the path during the whole update; moving the old file away before putting the new one in
  // place would open a gap that this loop could see.
  std::thread watcher([&] {
    while (!stop) {
      if (::access(r.exe.c_str(), F_OK) != 0) missing++;
    }
  });
  auto err = r.apply();
  // The watcher is stopped and joined before the first ASSERT, which returns from the test on
  // failure and would otherwise destroy a running thread.
  stop = true;
  watcher.join();
  ASSERT_FALSE(err) << err.message();
  EXPECT_EQ(ReadFile(r.exe), kNew);
  // The temporary file starts with owner-only access, so 0750 shows that the old mode was carried
  // over.
  EXPECT_EQ(r.mode(), 0750u);
  EXPECT_TRUE(leftovers(r.dir.path()).empty());
  EXPECT_EQ(missing.load(), 0);
}

TEST(UpdateReplace, FailuresKeepTheOldExecutable) {
  // Link and Rename have the same signature, so one helper can replace either.
  auto failing = [](const char* what) {
    return [what](const std::string&, const std::string&) { return base::Error::New(what); };
  };
  struct Case {
    const char* name;
    std::string asset = kNew;
    std::string sums;  // empty: the asset's own line
    std::function<void(replacement&)> setup;
    std::string want;
    std::vector<std::string> left;  // besides the executable
  };
  std::vector<Case> cases;
  cases.push_back({"wrong digest", kNew, sumLine("other", "zuv-linux-amd64"), nullptr,
                   "SHA-256 mismatch for zuv-linux-amd64", {}});
  cases.push_back({"missing entry", kNew, sumLine(kNew, "zuv-linux-arm64"), nullptr,
                   "missing checksum for zuv-linux-amd64", {}});
  // The file that was already there must survive. Its full path is known only once the setup
  // exists, so the message is put together in the loop.
  cases.push_back({"backup exists", kNew, "",
                   [](replacement& r) { r.dir.WriteFile("zuv.old", "saved"); }, "backup already exists: …",
                   {"zuv.old"}});
  // By this point the backup link has been made; the empty list shows that replace removed it
  // again.
  cases.push_back({"rename fails", kNew, "", [&](replacement& r) { r.svc.Ops.Rename = failing("rename refused"); },
                   "rename refused", {}});
  cases.push_back({"link fails", kNew, "", [&](replacement& r) { r.svc.Ops.Link = failing("link refused"); },
                   "link refused", {}});
  // Here the new file really was in place for a moment, and kOld at the path shows that the
  // rollback worked.
  cases.push_back({"version fails", kBroken, "", nullptr,
                   "new executable did not answer --version: exit status 1", {}});
  cases.push_back({"http asset", kNew, "",
                   [](replacement& r) { r.rel.Assets[1].URL = "http://127.0.0.1:1/zuv-linux-amd64"; },
                   "refusing non-https address http://127.0.0.1:1/zuv-linux-amd64", {}});
  // Each case gets its own server and folder, so no leftovers pass from one to the next.
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    replacement r(c.asset, c.sums);
    if (c.setup) c.setup(r);
    auto err = r.apply();
    ASSERT_TRUE(err);
    if (c.want == "backup already exists: …") {
      EXPECT_EQ(err.message(), "backup already exists: " + r.exe + ".old");
    } else {
      EXPECT_EQ(err.message(), c.want);
    }
    EXPECT_EQ(ReadFile(r.exe), kOld);
    EXPECT_EQ(r.mode(), 0750u);
    EXPECT_EQ(leftovers(r.dir.path()), c.left);
  }
}

TEST(UpdateReplace, NotWritableAndFailedRestoreAndCleanup) {
  {
    // Run as root a read-only folder would still take the file: the creation fails by hand.
    replacement r;
    r.svc.Ops.CreateTemp = [](const std::string& dir) -> base::Result<std::pair<int, std::string>> {
      return base::PathError("open", dir + "/.zuv-update-*", EACCES);
    };
    auto err = r.apply();
    EXPECT_TRUE(err.Is(ErrNotWritable())) << err.message();
    EXPECT_EQ(err.message().rfind("executable directory is not writable: open ", 0), 0u) << err.message();
  }
  {
    // The new file does not answer and the old one cannot be put back: it stays at .old.
    replacement r(kBroken);
    int renames = 0;
    // The real function is copied out before Ops.Rename is overwritten, so the first rename still
    // happens.
    auto rename = r.svc.Ops.Rename;
    r.svc.Ops.Rename = [&](const std::string& from, const std::string& to) {
      // The first call moves the new file into place, the second is the rollback.
      if (++renames == 2) return base::Error::New("restore refused");
      return rename(from, to);
    };
    auto err = r.apply();
    EXPECT_EQ(err.message(), "install: new executable did not answer --version: exit status 1; rollback: restore "
                             "refused (original saved at " + r.exe + ".old)");
    EXPECT_EQ(ReadFile(r.exe + ".old"), kOld);
  }
  {
    // The update is in place even when the backup cannot be deleted.
    replacement r;
    // Once the new version has answered, a failed removal is only logged and Apply still reports
    // success.
    r.svc.Ops.Remove = [](const std::string&) { return base::Error::New("remove refused"); };
    auto err = r.apply();
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(ReadFile(r.exe), kNew);
  }
}

TEST(UpdatePackageManagers, TailOfFailedOutputAndTheGroupKilled) {
  base::TempDir bin("zuv-bin");
  // 2,000 lines of 10 bytes: 20,000 bytes, then a failure.
  testing::WriteScript(bin.Join("brew"), "i=0; while [ $i -lt 2000 ]; do printf '%09d\\n' $i; i=$((i+1)); done; exit 3");
  // Writes down its arguments beside itself, so the exact command line can be checked afterwards.
  testing::WriteScript(bin.Join("go"), "echo \"$@\" > \"$(dirname \"$0\")/go-args\"");
  // The scripts' folder comes first so that they are found before real programs; the rest of PATH
  // stays because the scripts call dirname and sleep.
  std::string path = bin.path() + ":" + (getenv("PATH") ? getenv("PATH") : "/usr/bin:/bin");
  testing::ScopedEnv env("PATH", path.c_str());

  std::string all;
  for (int i = 0; i < 2000; i++) all += fmt::format("{:09d}\n", i);
  Service svc;
  auto err = svc.Apply(base::Context::Background(), {}, {Kind::Homebrew, ""});
  EXPECT_EQ(err.message(), "brew upgrade zuv: exit status 3\n" + all.substr(all.size() - 8192));

  EXPECT_FALSE(svc.Apply(base::Context::Background(), {}, {Kind::GoInstall, ""}));
  EXPECT_EQ(ReadFile(bin.Join("go-args")), "install github.com/quillorbex/zuv/cmd/zuv@latest\n");
  EXPECT_EQ(svc.Apply(base::Context::Background(), {}, {Kind::Nix, ""}).message(),
            "installation method does not support updates");

  // A command still running when the context ends goes with its whole group.
  testing::WriteScript(bin.Join("brew"), "sleep 60 & echo $! > \"$(dirname \"$0\")/child\"; wait");
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), 500ms);
  auto started = std::chrono::steady_clock::now();
  err = runCommand(ctx, "brew", {"upgrade", "zuv"});
  EXPECT_TRUE(err);
  // The script would take 60 seconds by itself, so ending within 10 shows that the context stopped
  // it.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  std::string child = ReadFile(bin.Join("child"));
  ASSERT_FALSE(child.empty());
  std::string stat = "/proc/" + std::to_string(std::stoi(child)) + "/stat";
  bool gone = false;
  for (int i = 0; i < 200 && !gone; i++) {
    std::string s = ReadFile(stat);
    // In "123 (sleep) Z 1" the state letter stands two characters after the last ")"; searching
    // from the end copes with a ")" in the name. Z is a process that was killed but not yet
    // collected, which counts as gone, as does an empty read.
    auto close = s.rfind(')');
    gone = s.empty() || (close != std::string::npos && close + 2 < s.size() && s[close + 2] == 'Z');
    if (!gone) std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(gone);
}

}  // namespace
}  // namespace zuv::update
