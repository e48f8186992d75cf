// Finding the newest release and installing it: through the package manager that
// installed the program, or by downloading the release's executable, checking it
// against the release's checksum file and swapping it in atomically.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "update/method.h"
#include "update/release.h"

namespace zuv::update {

inline constexpr std::chrono::seconds kLatestTimeout{15};
inline constexpr std::chrono::seconds kUpdateTimeout{300};
inline constexpr std::chrono::seconds kVersionTimeout{10};
inline constexpr size_t kMaxChecksumFile = size_t{1} << 20;
inline constexpr uint64_t kMaxAsset = uint64_t{512} << 20;
inline constexpr std::string_view kUserAgent = "zuv-update";
inline constexpr std::string_view kChecksumAsset = "checksums.txt";

// "executable directory is not writable": no temporary file could be made beside the
// executable.
const base::Error& ErrNotWritable();

// The latest-release address built in; the test build's is a closed local port.
std::string DefaultReleaseURL();
// "zuv-linux-" and the machine's word ("amd64", "arm64").
std::string ExecutableAssetName();

// The replacement's file operations, apart so tests can fail each one.
struct FileOps {
  // A new temporary file in dir: its open descriptor (close-on-exec) and path.
  std::function<base::Result<std::pair<int, std::string>>(const std::string& dir)> CreateTemp;
  std::function<base::Error(const std::string& from, const std::string& to)> Link;
  std::function<base::Error(const std::string& from, const std::string& to)> Rename;
  std::function<base::Error(const std::string& path)> Remove;
  // Runs the installed file with --version; an error unless it answers "zuv …".
  std::function<base::Error(const base::Context& ctx, const std::string& path)> CheckVersion;
};
FileOps DefaultFileOps();

struct Service {
  std::string URL;     // latest-release document; empty: DefaultReleaseURL()
  std::string CAFile;  // trusted authorities; empty: the system's
  std::chrono::milliseconds ClientTimeout{std::chrono::seconds(300)};
  std::string AssetName;  // empty: ExecutableAssetName()
  FileOps Ops = DefaultFileOps();

  // The latest release, within 15 s; its tag must be a version other than "dev".
  base::Result<Release> Latest(const base::Context& ctx) const;
  // Installs r the way m says, within 300 s.
  base::Error Apply(const base::Context& ctx, const Release& r, const Method& m) const;

  // The verified asset in place of exe, the old file kept until the new one answers.
  base::Error replace(const base::Context& ctx, const Release& r, const std::string& exe,
                      const std::string& asset) const;
  // GET address (https only, every redirect too): the body on 200 (cut at maxBody),
  // "GET %s: %s" with the status text else. With sink, a 200 body goes there instead.
  base::Result<std::string> fetch(const base::Context& ctx, const std::string& address, size_t maxBody,
                                  const std::function<bool(std::string_view)>& sink = nullptr) const;
};

// Runs a package manager's command under ctx in a process group of its own (killed
// with the group when ctx ends); a failure is "<command line>: <error>\n<last 8,192
// bytes of its combined output>".
base::Error runCommand(const base::Context& ctx, const std::string& program, const std::vector<std::string>& args);

}  // namespace zuv::update
