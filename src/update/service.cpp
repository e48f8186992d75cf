/*
 * Downloads release documents and assets over https and installs an update, through a package
 * manager or by swapping the executable's file. A Release from Latest goes to Apply, which puts
 * one deadline over the whole job and picks runCommand or replace. Latest and replace both
 * download through fetch, so its https and certificate rules cover them alike. In replace the
 * order matters: the asset lands in a temporary file and must match its digest before the
 * operations in Ops touch the installed executable.
 */
#include "update/service.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/exec.h"
#include "base/file.h"
#include "base/filepath.h"
#include "base/log.h"
#include "base/oserror.h"
#include "base/sha256.h"
#include "base/text.h"
#include "net/client.h"
#include "update/checksums.h"
#include "update/tail.h"

#ifndef ZUV_RELEASE_URL
#define ZUV_RELEASE_URL "https://127.0.0.1:1/repos/quillorbex/zuv/releases/latest"
#endif

namespace zuv::update {

namespace {

base::Error checkHTTPS(const std::string& address) {
  auto u = net::ParseURL(address);
  if (!u.ok() || u->Scheme != "https") return base::Error::New("refusing non-https address " + address);
  return {};
}

// Closes and deletes the temporary file on every way out; deleting fails quietly once
// the file was renamed into place.
struct tempFile {
  int fd = -1;
  std::string path;
  ~tempFile() {
    closeFd();
    if (!path.empty()) ::unlink(path.c_str());
  }
  base::Error closeFd() {
    if (fd < 0) return {};
    // The descriptor becomes -1 before close is called, so a second call, such as the
    // destructor's, does nothing and cannot close a number that was reused meanwhile.
    int r = ::close(std::exchange(fd, -1));
    return r == 0 ? base::Error() : base::PathError("close", path, errno);
  }
};

base::Result<std::pair<int, std::string>> createTemp(const std::string& dir) {
  std::string tmpl = base::Join(dir, ".zuv-update-XXXXXX");
  // mkostemp writes the final name over the six X's in tmpl, which is why that buffer is returned
  // as the path. The file sits beside the executable because rename and link do not work across
  // file systems.
  int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return base::PathError("open", base::Join(dir, ".zuv-update-*"), errno);
  return std::make_pair(fd, tmpl);
}

base::Error checkVersion(const base::Context& ctx, const std::string& path) {
  auto [c, cancel] = base::WithTimeout(ctx, kVersionTimeout);
  base::Command cmd;
  cmd.Program = path;
  cmd.Args = {"--version"};
  cmd.Ctx = c;
  cmd.OwnGroup = true;
  cmd.WaitDelay = std::chrono::seconds(1);
  auto res = base::Run(cmd);
  cancel();
  if (res.Err) return res.Err;
  std::string_view first = res.Output;
  // Only the first line counts; without a newline, find gives npos and the whole output is taken.
  // "zuv 9.9.9\nmore" passes as "zuv 9.9.9", while "zuvx 1" fails for want of the space.
  first = first.substr(0, first.find('\n'));
  if (first.rfind("zuv ", 0) != 0) return base::Error::New("unexpected answer " + base::Quote(first));
  return {};
}

}  // namespace

// One shared object, so a caller can recognise this failure with Is after replace has wrapped it
// with the system's message.
const base::Error& ErrNotWritable() {
  static const base::Error e = base::Error::New("executable directory is not writable");
  return e;
}

std::string DefaultReleaseURL() { return ZUV_RELEASE_URL; }

std::string ExecutableAssetName() {
#if defined(__x86_64__)
  return "zuv-linux-amd64";
#elif defined(__aarch64__)
  return "zuv-linux-arm64";
#else
  return "zuv-linux-unknown";
#endif
}

FileOps DefaultFileOps() {
  FileOps o;
  o.CreateTemp = createTemp;
  o.Link = [](const std::string& from, const std::string& to) -> base::Error {
    if (::link(from.c_str(), to.c_str()) != 0) return base::PathError("link", to, errno);
    return {};
  };
  o.Rename = [](const std::string& from, const std::string& to) -> base::Error {
    if (::rename(from.c_str(), to.c_str()) != 0) return base::PathError("rename", from, errno);
    return {};
  };
  o.Remove = [](const std::string& path) -> base::Error {
    if (::unlink(path.c_str()) != 0) return base::PathError("remove", path, errno);
    return {};
  };
  o.CheckVersion = checkVersion;
  return o;
}

base::Result<std::string> Service::fetch(const base::Context& ctx, const std::string& address, size_t maxBody,
                                         const std::function<bool(std::string_view)>& sink) const {
  if (auto err = checkHTTPS(address)) return err;
  net::Request req;
  req.URL = address;
  req.Headers = {{"User-Agent", std::string(kUserAgent)}};
  req.Ctx = ctx;
  req.Timeout = ClientTimeout;
  req.MaxBody = maxBody;
  req.CAFile = CAFile;
  req.OnBody = sink;
  // A redirect brings a new address that the check above never saw; without this an https address
  // could lead on to plain http.
  req.CheckRedirect = [](const net::URL& next, int) { return checkHTTPS(next.Text); };
  auto resp = net::Do(req);
  if (!resp.ok()) return resp.error();
  if (resp->Status != 200) return base::Error::New("GET " + address + ": " + net::StatusText(resp->Status));
  return std::move(resp->Body);
}

base::Result<Release> Service::Latest(const base::Context& ctx) const {
  auto [c, cancel] = base::WithTimeout(ctx, kLatestTimeout);
  auto body = fetch(c, URL.empty() ? DefaultReleaseURL() : URL, kMaxReleaseDocument);
  cancel();
  if (!body.ok()) return body.error();
  return DecodeRelease(*body);
}

base::Error Service::Apply(const base::Context& ctx, const Release& r, const Method& m) const {
  auto [c, cancel] = base::WithTimeout(ctx, kUpdateTimeout);
  base::Error err;
  // Only the executable kind uses r; the package managers choose the version themselves.
  switch (m.kind) {
    case Kind::Executable:
      err = replace(c, r, m.Path, AssetName.empty() ? ExecutableAssetName() : AssetName);
      break;
    case Kind::Homebrew:
      err = runCommand(c, "brew", {"upgrade", "zuv"});
      break;
    case Kind::Scoop:
      err = runCommand(c, "powershell.exe", {"-NoProfile", "-NonInteractive", "-Command", "scoop update zuv"});
      break;
    case Kind::GoInstall:
      err = runCommand(c, "go", {"install", std::string(kModulePath) + "/cmd/zuv@latest"});
      break;
    default:
      err = base::Error::New("installation method does not support updates");
  }
  cancel();
  return err;
}

base::Error Service::replace(const base::Context& ctx, const Release& r, const std::string& exe,
                             const std::string& asset) const {
  struct stat st {};
  if (::stat(exe.c_str(), &st) != 0) return base::PathError("stat", exe, errno);

  tempFile tmp;
  auto created = Ops.CreateTemp(base::Dir(exe));
  if (!created.ok())
    return base::Error::WithCause(ErrNotWritable().message() + ": " + created.error().message(), ErrNotWritable());
  tmp.fd = created->first;
  tmp.path = created->second;

  auto sumsURL = AssetURL(r, kChecksumAsset);
  if (!sumsURL.ok()) return sumsURL.error();
  auto sumsText = fetch(ctx, *sumsURL, kMaxChecksumFile);
  if (!sumsText.ok()) return sumsText.error();
  auto sums = ParseChecksums(*sumsText);
  if (!sums.ok()) return sums.error();
  auto want = sums->find(asset);
  if (want == sums->end()) return base::Error::New("missing checksum for " + asset);

  auto assetURL = AssetURL(r, asset);
  if (!assetURL.ok()) return assetURL.error();
  base::SHA256 digest;
  uint64_t written = 0;
  bool tooLarge = false;
  base::Error writeErr;
  // The size limit is kept in the sink: 512 << 20 is 536,870,912 bytes, so a body of exactly that
  // size passes and the piece that goes over is not written. The digest takes the same pieces as
  // the file, so nothing has to be read back.
  auto got = fetch(ctx, *assetURL, 0, [&](std::string_view data) {
    written += data.size();
    if (written > kMaxAsset) {
      tooLarge = true;
      return false;
    }
    if (auto err = base::WriteAll(tmp.fd, data)) {
      writeErr = base::Error::Wrap("write " + tmp.path, err);
      return false;
    }
    digest.Write(data);
    return true;
  });
  // The sink's own reasons are looked at before got, whose error for a stopped transfer could say
  // less.
  if (tooLarge) return base::Error::New("asset " + asset + " is larger than 512 MiB");
  if (writeErr) return writeErr;
  if (!got.ok()) return got.error();
  if (base::HexDigest(digest.Sum()) != want->second) return base::Error::New("SHA-256 mismatch for " + asset);

  // mkostemp gives access to the owner alone, so the old executable's permission bits are copied;
  // the mask leaves out the set-user-ID, set-group-ID and sticky bits.
  if (::fchmod(tmp.fd, st.st_mode & 0777) != 0) return base::PathError("chmod", tmp.path, errno);
  // The data must be on disk before the rename gives it the executable's name, or a crash could
  // leave that name on an incomplete file.
  if (::fsync(tmp.fd) != 0) return base::PathError("sync", tmp.path, errno);
  // Linux refuses to run a file that is open for writing, so the descriptor has to be closed
  // before CheckVersion.
  if (auto err = tmp.closeFd()) return err;
  if (ctx.Done()) return ctx.Err();

  const std::string backup = exe + ".old";
  struct stat bst {};
  if (::lstat(backup.c_str(), &bst) == 0) return base::Error::New("backup already exists: " + backup);
  // Only ENOENT shows that the name is free; after another error a backup could exist unseen.
  if (errno != ENOENT) return base::PathError("lstat", backup, errno);

  // The old file stays reachable at every moment: a second name first, then the new
  // file renamed over it, and the old one put back if the new one does not run.
  if (auto err = Ops.Link(exe, backup)) return err;
  if (auto err = Ops.Rename(tmp.path, exe)) {
    (void)Ops.Remove(backup);
    return err;
  }
  if (auto err = Ops.CheckVersion(ctx, exe)) {
    auto install = base::Error::WithCause("new executable did not answer --version: " + err.message(), err);
    // This one rename both restores the old file and uses up the backup name, so a successful
    // rollback leaves nothing to remove.
    if (auto rb = Ops.Rename(backup, exe))
      return base::Error::WithCause(
          "install: " + install.message() + "; rollback: " + rb.message() + " (original saved at " + backup + ")",
          install);
    return install;
  }
  if (auto err = Ops.Remove(backup))
    base::LogWarn("update: the previous executable was left behind", {{"path", backup}, {"error", err.message()}});
  return {};
}

base::Error runCommand(const base::Context& ctx, const std::string& program, const std::vector<std::string>& args) {
  tailWriter tail;
  base::Command cmd;
  cmd.Program = program;
  cmd.Args = args;
  cmd.Mode = base::Capture::Combined;
  // Returning true lets the command run on however much it prints, since the tail holds at most
  // 8,192 bytes.
  cmd.OnOutput = [&tail](std::string_view data) {
    tail.Write(data);
    return true;
  };
  cmd.Ctx = ctx;
  cmd.OwnGroup = true;
  cmd.WaitDelay = std::chrono::seconds(2);
  auto res = base::Run(cmd);
  if (!res.Err) return {};
  std::string line = program;
  for (const auto& a : args) line += " " + a;
  return base::Error::WithCause(line + ": " + res.Err.message() + "\n" + tail.String(), res.Err);
}

}  // namespace zuv::update
