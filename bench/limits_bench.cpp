// Inputs past the editor's limits, each given to the whole program headless under an
// address-space limit of 1.5 GB (`ulimit -v 1500000`), while the script types into a
// document and saves it: a run that ends in anything but exit status 0, or without the
// typed text on disk, fails. Counter peak_mb: the child's largest resident set.
// - a 10 GB sparse text file with a 900-byte head (no disk used), opened beside a
//   small one;
// - a language server that sends one 200 MB textDocument/publishDiagnostics right
//   after the handshake;
// - a language server that writes 2,000,000 lines (200 MB) to its error stream.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "zuv_child.h"

namespace {

namespace fs = std::filesystem;

constexpr rlim_t kAddressSpace = rlim_t{1500000} * 1024;

// The handshake's answer, then what `after` writes; the rest of the input is read and
// dropped until the server is stopped.
std::string ServerScript(const std::string& after) {
  return "len=0\n"
         "while IFS= read -r line; do\n"
         "  line=$(printf '%s' \"$line\" | tr -d '\\r')\n"
         "  [ -z \"$line\" ] && break\n"
         "  case \"$line\" in Content-Length:*) len=${line#Content-Length: } ;; esac\n"
         "done\n"
         "head -c \"$len\" > /dev/null\n"
         "body='{\"jsonrpc\":\"2.0\",\"id\":1,\"result\":{\"capabilities\":{}}}'\n"
         "printf 'Content-Length: %d\\r\\n\\r\\n%s' \"${#body}\" \"$body\"\n" +
         after + "exec cat > /dev/null\n";
}

// A 200 MB diagnostic message for a file that is not open.
const char* kBigDiagnostics =
    "n=200000000\n"
    "head='{\"jsonrpc\":\"2.0\",\"method\":\"textDocument/publishDiagnostics\",\"params\":{\"uri\":\"file:///nowhere.txt\","
    "\"diagnostics\":[{\"range\":{\"start\":{\"line\":0,\"character\":0},\"end\":{\"line\":0,\"character\":1}},"
    "\"message\":\"'\n"
    "tail='\"}]}}'\n"
    "printf 'Content-Length: %d\\r\\n\\r\\n%s' $(( ${#head} + n + ${#tail} )) \"$head\"\n"
    "head -c $n /dev/zero | tr '\\0' m\n"
    "printf '%s' \"$tail\"\n";

const char* kStderrFlood =
    "yes 'chatty: a line of the server log, written as fast as the pipe takes it, over and over and over again'"
    " | head -n 2000000 >&2\n";

std::string Slurp(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the script on note.txt (and any further arguments) under the address-space
// limit; true when it exited 0 and the typed text was saved.
bool RunLimited(benchmark::State& state, const fs::path& dir, const std::vector<std::string>& args) {
  std::ofstream(dir / "note.txt") << "note\n";
  const pid_t pid = zuv::bench::SpawnZuv(dir, args, {}, [] {
    struct rlimit rl = {kAddressSpace, kAddressSpace};
    (void)setrlimit(RLIMIT_AS, &rl);
  });
  const auto exit = zuv::bench::WaitZuv(pid);
  state.counters["peak_mb"] = static_cast<double>(exit.usage.ru_maxrss) / 1024.0;
  if (!exit.ok) {
    state.SkipWithError("zuv did not exit 0");
    return false;
  }
  if (Slurp(dir / "note.txt").find("note answered") == std::string::npos) {
    state.SkipWithError("the typed text was not saved");
    return false;
  }
  return true;
}

const char* kTypeAndSave = "key end; type \" answered\"; wait-for \"note answered\"; exec Save File";

void BM_SparseTenGigabyteTextFile(benchmark::State& state) {
  const auto made = zuv::bench::MakeChildDir(state);
  if (!made) return;
  const fs::path dir = *made;
  std::ofstream(dir / "huge.log") << std::string(899, 'a') << "\n";
  fs::resize_file(dir / "huge.log", std::uintmax_t{10} << 30);
  const std::string script = std::string("wait-for note; exec View: Previous Tab; wait-for \"Too large to open as text\"; "
                                         "exec View: Next Tab; ") +
                             kTypeAndSave + "; quit";
  for (auto _ : state)
    if (!RunLimited(state, dir, {"--exec", script, "huge.log", "note.txt"})) break;
  fs::remove_all(dir);
}
BENCHMARK(BM_SparseTenGigabyteTextFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void ServerCase(benchmark::State& state, const char* after, const std::string& logged) {
  const auto made = zuv::bench::MakeChildDir(state);
  if (!made) return;
  const fs::path dir = *made;
  std::ofstream(dir / "server.sh") << ServerScript(after);
  std::ofstream(dir / "config" / "settings.json")
      << R"({"lsp": {"servers": {"limits": {"command": ["sh", ")" << (dir / "server.sh").string()
      << R"("], "languages": {".txt": "plaintext"}}}}})";
  const std::string script = std::string("wait-for ◉ timeout=60000; ") + kTypeAndSave +
                             "; panel output; wait-for \"" + logged + "\" timeout=120000; quit";
  for (auto _ : state)
    if (!RunLimited(state, dir, {"--exec", script, "note.txt"})) break;
  fs::remove_all(dir);
}

void BM_LanguageServerSends200MBMessage(benchmark::State& state) {
  ServerCase(state, kBigDiagnostics, "message dropped");
}
BENCHMARK(BM_LanguageServerSends200MBMessage)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

void BM_LanguageServerWrites2MLinesToStderr(benchmark::State& state) {
  ServerCase(state, kStderrFlood, "lines left out");
}
BENCHMARK(BM_LanguageServerWrites2MLinesToStderr)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

}  // namespace
