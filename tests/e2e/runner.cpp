// Runs one end-to-end case in a fresh temporary folder, then checks what the case's
// "expect" file asks for. A headless case runs zuv --exec <script> <args>; a case with
// an "instance" file runs zuv in a real terminal instead (below).
//
// A case folder holds:
//   script   the --exec script (a final line feed is dropped), or an instance's steps
//   args     further arguments, one per line ("--size", "100x30", "file.txt")
//   files/   the starting files, copied into the working folder
//   config/  files copied into the configuration folder ("../config")
//   env      further environment, one NAME=VALUE per line, applied last (a fake program
//            in files/bin goes first on PATH with "PATH={work}/bin:/usr/bin:/bin")
//   setup    a shell script run with "sh -e" in the working folder after files/ and
//            config/ are copied and before zuv starts
//   verify   the same, run after zuv has ended and before the checks
//   serve    "http FOLDER": serves the case's FOLDER on 127.0.0.1 and a free port from
//            before setup until the case ends; its path /drip answers one byte a
//            second for a minute; every request adds "METHOD HOST PATH" to
//            ../served.txt as it arrives
//   instance the arguments of an instance, one per line (instance mode, below)
//   tmux.conf  further lines of an instance's tmux configuration ("set -s extended-keys on")
//   terminal the mode of a fake terminal put between tmux and the instance
//            ("answers-in-pieces", see fake_terminal.cpp)
//   limits   limits of a headless zuv, one per line: "fsize BYTES" (ulimit -f in bytes)
//   will-fail  CMake registers the case as one that must fail
//   expect   one check per line:
//              status N                  the exit status
//              stderr TEXT               standard error exactly (\n, \t, \e, \\ escapes)
//              stdout-has TEXT           standard output contains TEXT
//              has FILE TEXT             a line of FILE contains TEXT
//              lacks FILE TEXT           no line of FILE contains TEXT
//              lines FILE N              FILE has N lines
//              row FILE N TEXT           line N of FILE (0 is the first) begins with TEXT
//              file FILE TEXT            FILE holds exactly TEXT (escapes as above)
//              absent FILE               FILE does not exist
//              json FILE /POINTER VALUE  the JSON value at the pointer equals VALUE
//              json-absent FILE /POINTER the JSON document has nothing at the pointer
//            and of an instance:
//              screen-has TEXT           the pane contains TEXT once the steps are done
//              screen-lacks TEXT         it does not
//            (the pane is captured until every screen check holds, up to 60 s: a frame
//            can reach tmux in pieces, so the pane the last step matched may be half
//            drawn)
//              peer N status S           the exit status of peer N (counted from 1)
//              peer N stdout-has TEXT    its standard output contains TEXT
//              peer N stderr-has TEXT    its standard error contains TEXT
//              http N STATUS [BODY]      reply N has STATUS and its body contains BODY
// FILE is relative to the working folder; the configuration folder is "../config".
//
// Placeholders: "{work}" (the working folder), "{http}" ("http://127.0.0.1:PORT" of
// the serve line), "{port}" (its port) and "{fake-lsp}" (the scripted language server
// of the lsp tests, src/lsp/testing/fake_server.cpp: its arguments are a rules file, a
// log of what it received and a start count) are replaced in script, args, env, expect,
// setup, verify, instance and in the copied files of files/ and config/; a file without
// them keeps its bytes.
//
// Environment of setup, verify, zuv and its peers: ZUV_CONFIG_DIR, HOME (with a
// .gitconfig making "main" the first branch), XDG_CONFIG_HOME and XDG_CACHE_HOME in the
// temporary folder, so nothing of the user's is read or written; GIT_CONFIG_NOSYSTEM=1;
// git's author "Test Author" <author@example.test> and committer "Test Committer"
// <committer@example.test>, both dated 2024-01-02T03:04:05+00:00, so commit ids repeat;
// E2E_LIB naming tests/e2e/lib (shell files cases source, such as git_repo.sh);
// ZUV_TEST_CATALOGUE_URL naming a closed local port (the test build reads the plugin
// catalogue there); ZUV_TEST_EXEC_PATIENCE=12, stretching the script's step and
// default wait-for time-outs of the test build, and its wait for a terminal's answers
// at start-up. The case's env may override each.
//
// Limits: zuv, setup and verify are each killed after 240 s, which fails the case (a
// failing script's output is printed). Scripts write to files, so a job they leave in
// the background cannot hold the runner; every process a case leaves is killed when
// it ends.
//
// Instance mode: zuv runs with the instance's arguments in a private tmux server
// (100x30, TERM=xterm-256color) in the working folder, with TMPDIR and XDG_RUNTIME_DIR
// set to private folders (mode 0700) of the temporary folder, and ZUV_LISTEN_PORT set
// to a free port when "--listen" is among the arguments. The script lists steps:
//   wait-screen TEXT    polls the pane up to 60 s until it shows TEXT
//   wait-colour A B     polls the pane with its colours up to 120 s (a cold grammar
//                       compiles for seconds in the sanitizer build) until the first
//                       A is drawn in another foreground colour than the first B
//   wait-socket         waits up to 60 s for a ".sock" file in $TMPDIR/zuv-<uid>
//   run ARGS...         a second zuv (peer N) in the working folder, detached with
//                       setsid, standard input from /dev/null, waited for up to 120 s;
//                       a word @FILE stands for the lines of FILE (a list setup made)
//   keys KEYS...        tmux send-keys
//   signal NAME         sends SIGTSTP, SIGSTOP, SIGCONT, SIGTERM or SIGHUP (TSTP, STOP,
//                       CONT, TERM, HUP) to the instance
//   stty ARGS...        stty on the pane's terminal (as a shell leaves it after a stop)
//   resize COLS ROWS    resizes the instance's window, as a user's terminal resizes
//   post [--no-token] [--token T] [--header "Name: value"] [--method M] [--path P]
//        [?QUERY] BODY  a request (POST /exec unless told) to the listen port; BODY
//                       takes \n escapes; "Authorization: Bearer" carries the token of
//                       $XDG_RUNTIME_DIR/zuv/listen-<port>.token, waited for up to 60 s
//   tasks-limit [off]   lets the instance start no thread or process (a pids control
//                       group below what it runs); "off", or the runner before its
//                       Ctrl+Q, lifts it. Where no such group can be made, the case is
//                       skipped: the runner exits with 77
// Words may be quoted with "..." or '...'. A failing step stops the steps and fails the
// case with its text; all steps together get 240 s. Then the runner sends Ctrl+Q, waits
// up to 60 s for the instance's status and stops the tmux server whatever happened.
// With --listen, a token file left after the exit fails the case.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "runner_checks.h"
#include "runner_http.h"
#include "runner_instance.h"
#include "runner_proc.h"
#include "runner_text.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace e2e {
namespace {

constexpr int kSkipped = 77;  // CMake's SKIP_RETURN_CODE for every case

std::vector<std::string> CaseLines(const fs::path& file, const Placeholders& ph) {
  std::vector<std::string> out;
  if (fs::exists(file))
    for (auto& line : SplitLines(ReadFile(file))) out.push_back(Expand(line, ph));
  return out;
}

// Runs the case's `name` script, if it has one; false when it failed.
bool RunScript(const fs::path& caseDir, const std::string& name, const fs::path& tmp, const fs::path& work,
               const Env& env, const Placeholders& ph) {
  if (!fs::exists(caseDir / name)) return true;
  const fs::path script = tmp / (name + ".sh"), out = tmp / (name + ".out");
  WriteFile(script, Expand(ReadFile(caseDir / name), ph));
  Spawn sh{{"sh", "-e", script.string()}, &env, work, out};
  auto code = RunFor(sh, kRunLimit);
  if (code == 0) return true;
  Fail(name + (code ? " exited " + std::to_string(*code) : " ran longer than " + std::to_string(kRunLimit.count()) + " s and was killed") +
       "; its output:\n" + ReadFile(out));
  return false;
}

Outcome RunHeadless(const fs::path& zuv, const fs::path& caseDir, const fs::path& tmp, const fs::path& work,
                    const Env& env, const Placeholders& ph) {
  std::string script = Expand(ReadFile(caseDir / "script"), ph);
  while (!script.empty() && script.back() == '\n') script.pop_back();
  std::vector<std::string> args{zuv.string(), "--exec", script};
  for (auto& a : CaseLines(caseDir / "args", ph))
    if (!a.empty()) args.push_back(a);
  const fs::path outPath = tmp / "stdout", errPath = tmp / "stderr";
  Outcome o;
  Spawn spawn{args, &env, work, outPath, errPath};
  for (const auto& line : CaseLines(caseDir / "limits", ph)) {
    auto [kind, value] = Cut(line);
    if (kind == "fsize" && !value.empty()) {
      spawn.FileSizeLimit = std::atoll(value.c_str());
    } else if (!line.empty()) {
      Fail("unknown limits line: " + line);
      return o;
    }
  }
  pid_t pid = Start(spawn);
  if (pid < 0) {
    Fail("cannot start zuv");
    return o;
  }
  auto code = WaitUntil(pid, Clock::now() + kRunLimit);
  if (!code) {
    kill(pid, SIGKILL);
    code = WaitUntil(pid, Clock::now() + 10s);
    Fail("zuv ran longer than " + std::to_string(kRunLimit.count()) + " s");
  }
  o.Status = code.value_or(-1);
  o.Stdout = ReadFile(outPath);
  o.Stderr = ReadFile(errPath);
  return o;
}

int Main(const fs::path& zuv, const fs::path& caseDir) {
  BecomeReaper();
  std::string tmpl = (fs::temp_directory_path() / "zuv-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    return 2;
  }
  const fs::path tmp = tmpl, work = tmp / "work", config = tmp / "config", home = tmp / "home";
  for (const auto& dir : {work, config, home}) fs::create_directories(dir);
  Placeholders ph{{"{work}", work.string()}};
  if (const char* fake = std::getenv("ZUV_E2E_FAKE_LSP"); fake && *fake) ph.emplace_back("{fake-lsp}", fake);

  Server server;
  for (const auto& line : SplitLines(ReadFile(caseDir / "serve"))) {
    if (line.empty() || line[0] == '#') continue;
    auto [kind, folder] = Cut(line);
    if (kind != "http" || folder.empty()) {
      Fail("unknown serve line: " + line);
    } else if (!server.Start(caseDir / folder, tmp / "served.txt")) {
      Fail("cannot serve " + folder);
    } else {
      ph.emplace_back("{http}", "http://127.0.0.1:" + std::to_string(server.Port()));
      ph.emplace_back("{port}", std::to_string(server.Port()));
    }
  }
  if (fs::exists(caseDir / "files")) fs::copy(caseDir / "files", work, fs::copy_options::recursive);
  if (fs::exists(caseDir / "config")) fs::copy(caseDir / "config", config, fs::copy_options::recursive);
  ExpandTree(work, ph);
  ExpandTree(config, ph);
  WriteFile(home / ".gitconfig", "[init]\n\tdefaultBranch = main\n");

  Env env;
  env.Set("ZUV_CONFIG_DIR", config.string());
  env.Set("HOME", home.string());
  env.Set("XDG_CONFIG_HOME", (home / ".config").string());
  env.Set("XDG_CACHE_HOME", (home / ".cache").string());
  env.Set("GIT_CONFIG_NOSYSTEM", "1");
  for (const char* who : {"AUTHOR", "COMMITTER"})
    env.Set(std::string("GIT_") + who + "_DATE", "2024-01-02T03:04:05+00:00");
  env.Set("GIT_AUTHOR_NAME", "Test Author");
  env.Set("GIT_AUTHOR_EMAIL", "author@example.test");
  env.Set("GIT_COMMITTER_NAME", "Test Committer");
  env.Set("GIT_COMMITTER_EMAIL", "committer@example.test");
  env.Set("E2E_LIB", (caseDir.parent_path() / "lib").string());
  // The plugin catalogue is never fetched from the network: a closed local port unless
  // the case serves one.
  env.Set("ZUV_TEST_CATALOGUE_URL", "http://127.0.0.1:9/community-plugins.json");
  // A script's step and wait-for time-outs (5 s each) stretched twelvefold: under load
  // the sanitizer build's loop may be busy for seconds, and a time-out here only guards
  // against hangs.
  env.Set("ZUV_TEST_EXEC_PATIENCE", "12");

  const bool instance = fs::exists(caseDir / "instance");
  std::vector<std::string> instanceArgs;
  for (auto& a : CaseLines(caseDir / "instance", ph))
    if (!a.empty()) instanceArgs.push_back(a);
  const bool listen = std::any_of(instanceArgs.begin(), instanceArgs.end(),
                                  [](const std::string& a) { return a.rfind("--listen", 0) == 0; });
  if (instance) {
    for (const char* name : {"tmp", "runtime"}) {
      fs::create_directories(tmp / name);
      chmod((tmp / name).c_str(), 0700);
    }
    env.Set("TMPDIR", (tmp / "tmp").string());
    env.Set("XDG_RUNTIME_DIR", (tmp / "runtime").string());
    // The pane is tmux's own; nothing of the terminal the runner started in leaks in.
    for (const char* name : {"TMUX", "TMUX_PANE", "DISPLAY", "WAYLAND_DISPLAY"}) env.Unset(name);
    if (listen) env.Set("ZUV_LISTEN_PORT", std::to_string(FreePort()));
  }
  for (auto& line : CaseLines(caseDir / "env", ph)) {
    auto eq = line.find('=');
    if (!line.empty() && eq != std::string::npos) env.Set(line.substr(0, eq), line.substr(eq + 1));
  }

  Outcome o;
  const bool ready = Failures() == 0 && RunScript(caseDir, "setup", tmp, work, env, ph);
  if (ready && instance) {
    Instance in;
    in.Zuv = zuv;
    in.Tmp = tmp;
    in.Work = work;
    in.Args = instanceArgs;
    in.Steps = CaseLines(caseDir / "script", ph);
    in.Expect = CaseLines(caseDir / "expect", ph);
    in.Environment = &env;
    if (fs::exists(caseDir / "tmux.conf")) in.TmuxConf = ReadFile(caseDir / "tmux.conf");
    for (auto& line : CaseLines(caseDir / "terminal", ph))
      if (!line.empty()) in.Terminal = line;
    if (listen) in.ListenPort = std::atoi(env.Get("ZUV_LISTEN_PORT").c_str());
    o = RunInstance(in);
  } else if (ready) {
    o = RunHeadless(zuv, caseDir, tmp, work, env, ph);
  }
  if (!o.Skipped.empty() && Failures() == 0) {
    KillDescendants();
    fs::remove_all(tmp);
    std::cout << "skipped: " << o.Skipped << "\n";
    return kSkipped;
  }
  if (ready && RunScript(caseDir, "verify", tmp, work, env, ph))
    Check(CaseLines(caseDir / "expect", ph), work, o);
  KillDescendants();
  if (Interrupted()) Fail("interrupted");

  if (Failures() > 0) {
    if (!o.Stderr.empty()) std::cerr << "--- stderr of zuv ---\n" << o.Stderr;
    // A case meant to fail keeps nothing; any other keeps its folder to look into.
    if (fs::exists(caseDir / "will-fail"))
      fs::remove_all(tmp);
    else
      std::cerr << "--- temporary folder kept: " << tmp << "\n";
    return 1;
  }
  fs::remove_all(tmp);
  return 0;
}

}  // namespace
}  // namespace e2e

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zuv_e2e_runner ZUV CASE_DIR\n";
    return 2;
  }
  return e2e::Main(fs::absolute(argv[1]), fs::absolute(argv[2]));
}
