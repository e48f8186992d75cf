// Runs one end-to-end case: zuv --exec <script> <args> in a fresh temporary folder, then
// checks what the case's "expect" file asks for.
//
// A case folder holds:
//   script   the --exec script (a final line feed is dropped)
//   args     further arguments, one per line ("--size", "100x30", "file.txt")
//   expect   one check per line:
//              status N                  the exit status
//              stderr TEXT               standard error exactly (\n, \t, \\ escapes)
//              stdout-has TEXT           standard output contains TEXT
//              has FILE TEXT             a line of FILE contains TEXT
//              lacks FILE TEXT           no line of FILE contains TEXT
//              lines FILE N              FILE has N lines
//              row FILE N TEXT           line N of FILE (0 is the first) begins with TEXT
//              file FILE TEXT            FILE holds exactly TEXT (escapes as above)
//              absent FILE               FILE does not exist
//              json FILE /POINTER VALUE  the JSON value at the pointer equals VALUE
//              json-absent FILE /POINTER the JSON document has nothing at the pointer
//   files/   the starting files, copied into the working folder
//   env      further environment, one NAME=VALUE per line; "{work}" stands for the
//            working folder (a fake program in files/bin goes first on PATH this way)
// FILE is relative to the working folder; the configuration folder is "../config".
// ZUV_CONFIG_DIR and HOME point into the temporary folder, so nothing of the user's is
// read or written. A run longer than 60 s is killed and fails.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::vector<std::string> splitLines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char e = s[++i];
    out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'e' ? '\x1b' : e);
  }
  return out;
}

// First word and the rest.
std::pair<std::string, std::string> cut(const std::string& s) {
  auto sp = s.find(' ');
  if (sp == std::string::npos) return {s, ""};
  return {s.substr(0, sp), s.substr(sp + 1)};
}

int failures = 0;
void fail(const std::string& what) {
  std::cerr << "FAIL: " << what << "\n";
  failures++;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zuv_e2e_runner ZUV CASE_DIR\n";
    return 2;
  }
  const fs::path zuv = fs::absolute(argv[1]);
  const fs::path caseDir = fs::absolute(argv[2]);
  std::string tmpl = (fs::temp_directory_path() / "zuv-e2e-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    perror("mkdtemp");
    return 2;
  }
  const fs::path tmp = tmpl;
  const fs::path work = tmp / "work";
  fs::create_directories(work);
  fs::create_directories(tmp / "config");
  fs::create_directories(tmp / "home");
  if (fs::exists(caseDir / "files")) fs::copy(caseDir / "files", work, fs::copy_options::recursive);

  std::string script = readFile(caseDir / "script");
  while (!script.empty() && script.back() == '\n') script.pop_back();
  std::vector<std::string> args{zuv.string(), "--exec", script};
  if (fs::exists(caseDir / "args"))
    for (auto& a : splitLines(readFile(caseDir / "args")))
      if (!a.empty()) args.push_back(a);

  std::vector<std::pair<std::string, std::string>> env;
  if (fs::exists(caseDir / "env"))
    for (auto& line : splitLines(readFile(caseDir / "env"))) {
      auto eq = line.find('=');
      if (line.empty() || eq == std::string::npos) continue;
      std::string value = line.substr(eq + 1);
      for (size_t at; (at = value.find("{work}")) != std::string::npos;) value.replace(at, 6, work.string());
      env.emplace_back(line.substr(0, eq), value);
    }

  const fs::path outPath = tmp / "stdout", errPath = tmp / "stderr";
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(work.c_str()) != 0) _exit(127);
    int in = open("/dev/null", O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("ZUV_CONFIG_DIR", (tmp / "config").c_str(), 1);
    setenv("HOME", (tmp / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tmp / "home" / ".config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (tmp / "home" / ".cache").c_str(), 1);
    for (auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    execv(av[0], av.data());
    _exit(127);
  }
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (true) {
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      fail("zuv ran longer than 60 s");
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  const std::string out = readFile(outPath), err = readFile(errPath);
  bool statusChecked = false;

  for (const std::string& line : splitLines(readFile(caseDir / "expect"))) {
    if (line.empty() || line[0] == '#') continue;
    auto [kind, rest] = cut(line);
    if (kind == "status") {
      statusChecked = true;
      if (std::to_string(code) != rest) fail("status " + std::to_string(code) + ", want " + rest);
    } else if (kind == "stderr") {
      if (err != unescape(rest)) fail("stderr is:\n" + err);
    } else if (kind == "stdout-has") {
      if (out.find(unescape(rest)) == std::string::npos) fail("stdout lacks \"" + rest + "\":\n" + out);
    } else if (kind == "has" || kind == "lacks" || kind == "lines" || kind == "row" || kind == "file" ||
               kind == "absent" || kind == "json" || kind == "json-absent") {
      auto [file, arg] = cut(rest);
      const fs::path p = work / file;
      if (kind == "absent") {
        if (fs::exists(p)) fail(file + " exists");
        continue;
      }
      if (!fs::exists(p)) {
        fail(file + " is missing");
        continue;
      }
      const std::string text = readFile(p);
      if (kind == "has") {
        bool found = false;
        for (auto& l : splitLines(text)) found = found || l.find(unescape(arg)) != std::string::npos;
        if (!found) fail(file + " has no line with \"" + arg + "\":\n" + text);
      } else if (kind == "lacks") {
        for (auto& l : splitLines(text))
          if (l.find(unescape(arg)) != std::string::npos) fail(file + " has a line with \"" + arg + "\": " + l);
      } else if (kind == "lines") {
        size_t n = text.empty() ? 0 : static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() != '\n');
        if (std::to_string(n) != arg) fail(file + " has " + std::to_string(n) + " lines, want " + arg);
      } else if (kind == "row") {
        auto [n, want] = cut(arg);
        const auto rows = splitLines(text);
        const size_t i = std::strtoul(n.c_str(), nullptr, 10);
        if (i >= rows.size() || rows[i].rfind(unescape(want), 0) != 0)
          fail(file + " line " + n + " does not begin with \"" + want + "\":\n" + text);
      } else if (kind == "file") {
        if (text != unescape(arg)) fail(file + " holds:\n" + text);
      } else if (kind == "json-absent") {
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded()) {
          fail(file + " is not JSON");
        } else if (doc.contains(nlohmann::json::json_pointer(arg))) {
          fail(file + " has " + arg + ": " + doc.at(nlohmann::json::json_pointer(arg)).dump());
        }
      } else {
        auto [ptr, want] = cut(arg);
        auto doc = nlohmann::json::parse(text, nullptr, false);
        if (doc.is_discarded()) {
          fail(file + " is not JSON");
          continue;
        }
        std::string wantText = unescape(want);
        auto wantJson = nlohmann::json::parse(wantText, nullptr, false);
        nlohmann::json::json_pointer jp(ptr);
        if (!doc.contains(jp)) {
          fail(file + " has no " + ptr);
        } else if (wantJson.is_discarded() || doc.at(jp) != wantJson) {
          fail(file + " " + ptr + " is " + doc.at(jp).dump() + ", want " + wantText);
        }
      }
    } else {
      fail("unknown check: " + line);
    }
  }
  if (!statusChecked && code != 0) fail("status " + std::to_string(code));
  if (failures > 0) {
    std::cerr << "--- stderr of zuv ---\n" << err << "--- temporary folder kept: " << tmp << "\n";
    return 1;
  }
  fs::remove_all(tmp);
  return 0;
}
