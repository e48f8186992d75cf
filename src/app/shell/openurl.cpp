#include "app/shell/openurl.h"

#include <sys/wait.h>

#include <cerrno>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "base/exec.h"
#include "base/process.h"
#include "base/timer.h"

namespace zuv::app {

namespace {

bool SchemeChar(char c, bool first) {
  if (std::isalpha(static_cast<unsigned char>(c))) return true;
  return !first && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.');
}

// The lower-cased scheme and the host of an absolute URL; nothing when it does not parse.
std::optional<std::pair<std::string, std::string>> SchemeAndHost(std::string_view u) {
  for (char c : u)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return std::nullopt;
  size_t colon = u.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  std::string scheme;
  for (size_t i = 0; i < colon; i++) {
    if (!SchemeChar(u[i], i == 0)) return std::nullopt;
    scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(u[i])));
  }
  std::string_view rest = u.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return std::pair{scheme, std::string()};
  rest.remove_prefix(2);
  std::string_view auth = rest.substr(0, rest.find_first_of("/?#"));
  if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  std::string_view host = auth;
  if (!auth.empty() && auth.front() == '[') {
    size_t close = auth.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = auth.substr(0, close + 1);
    auth.remove_prefix(close + 1);
    if (!auth.empty() && auth.front() != ':') return std::nullopt;
  } else if (size_t c = auth.rfind(':'); c != std::string_view::npos) {
    host = auth.substr(0, c);
    auth.remove_prefix(c);
  } else {
    auth = {};
  }
  // What follows the host may only be a numeric port.
  if (!auth.empty()) {
    auth.remove_prefix(1);
    if (!std::all_of(auth.begin(), auth.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  }
  if (host.find(' ') != std::string_view::npos) return std::nullopt;
  return std::pair{scheme, std::string(host)};
}

// Openers whose waiter could not start: reaped by the next start, so none stays a zombie
// for the session. Never destroyed: a waiter may still run while the process exits.
std::mutex& unreapedMu() {
  static auto* mu = new std::mutex();
  return *mu;
}
std::vector<pid_t>& unreaped() {
  static auto* pids = new std::vector<pid_t>();
  return *pids;
}

void reapEnded() {
  std::lock_guard lock(unreapedMu());
  std::erase_if(unreaped(), [](pid_t pid) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    return r != 0;  // reaped, or not ours to reap any more
  });
}

}  // namespace

std::optional<std::vector<std::string>> openURLCommand(std::string_view address, std::string_view os) {
  auto sh = SchemeAndHost(address);
  if (!sh || (sh->first != "http" && sh->first != "https") || sh->second.empty()) return std::nullopt;
  std::string a(address);
  if (os == "darwin") return std::vector<std::string>{"open", a};
  if (os == "windows") return std::vector<std::string>{"rundll32.exe", "url.dll,FileProtocolHandler", a};
  return std::vector<std::string>{"xdg-open", a};
}

base::Error StartDetached(const std::vector<std::string>& argv) {
  if (argv.empty()) return base::Error::New("empty command");
  auto path = base::LookPath(argv[0]);
  if (!path.ok()) return path.error();
  base::Command cmd;
  cmd.Program = *path;
  cmd.Args.assign(argv.begin() + 1, argv.end());
  cmd.Mode = base::Capture::Status;
  auto proc = base::Process::Start(cmd);
  if (!proc.ok()) return proc.error();
  pid_t pid = proc->Release();
  reapEnded();
  // No thread to spare: the opener runs all the same and the next start reaps it.
  if (auto waiter = base::TryStartThread([pid] { (void)base::WaitPid(pid); }); waiter.ok()) {
    waiter->detach();
  } else {
    std::lock_guard lock(unreapedMu());
    unreaped().push_back(pid);
  }
  return {};
}

std::function<base::Error(const std::vector<std::string>&)>& URLStarter() {
  static std::function<base::Error(const std::vector<std::string>&)> starter = StartDetached;
  return starter;
}

void OpenURL(std::string_view address) {
  // The build targets a free desktop: xdg-open.
  auto argv = openURLCommand(address, "linux");
  if (!argv) return;
  if (auto& start = URLStarter()) (void)start(*argv);
}

}  // namespace zuv::app
