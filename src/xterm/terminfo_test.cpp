// Every string capability of xterm-256color that programs send, expanded by tput with
// sample parameters, must reach a registered handler of the emulator, never a parser
// fallback, except the ones listed below with the reason they stay unhandled.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "xterm/terminal.h"

namespace zuv::xterm {
namespace {

// Returns what the command wrote to stdout. If popen fails the result is empty and status is left
// untouched, so a caller that starts status at 0 must also check for empty output.
std::string run(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  // pclose waits for the child and yields its raw wait status, where only zero means a normal exit
  // with code 0.
  int st = pclose(p);
  if (status) *status = st;
  return out;
}

// Capabilities left unhandled on purpose.
const std::map<std::string, std::string>& unhandled() {
  // Only the keys are looked up; each value records the reason for the reader.
  static const std::map<std::string, std::string> m = {
      {"mc0", "printer control: there is no printer"},
      {"mc4", "printer control: there is no printer"},
      {"mc5", "printer control: there is no printer"},
      {"meml", "memory lock is not among the emulator's functions"},
      {"memu", "memory unlock is not among the emulator's functions"},
      {"Ms", "OSC 52: program output never reaches the clipboard"},
  };
  return m;
}

TEST(TerminfoTest, CapabilitiesReachHandlers) {
  int status = 0;
  std::string desc = run("infocmp -1 -x xterm-256color 2>/dev/null", &status);
  if (status != 0 || desc.empty()) GTEST_SKIP() << "infocmp or the xterm-256color entry is missing";
  std::istringstream lines(desc);
  std::string line;
  int checked = 0;
  std::set<std::string> fellBack;
  while (std::getline(lines, line)) {
    size_t start = line.find_first_not_of(" \t");
    // The entry's header line of names gets past this check but has no '=', so the next one drops
    // it.
    if (start == std::string::npos || line[0] == '#') continue;
    size_t eq = line.find('=', start);
    if (eq == std::string::npos) continue;  // boolean or numeric
    std::string name = line.substr(start, eq - start);
    std::string value = line.substr(eq + 1);
    static const std::set<std::string> skip = {"u6", "u8", "xm", "PS", "PE"};
    // Names in k describe keys, which the terminal sends rather than receives; the skipped names
    // are likewise formats of input or replies.
    if (name[0] == 'k' || skip.contains(name)) continue;
    int params = 0;
    // The highest %pN gives the number of arguments: a value using %p1 and %p2 yields 2, and tput
    // is then given "2 3".
    for (size_t i = 0; i + 2 < value.size(); ++i)
      if (value[i] == '%' && value[i + 1] == 'p' && value[i + 2] >= '1' && value[i + 2] <= '9')
        params = std::max(params, value[i + 2] - '0');
    // rep takes a character code and a repeat count, so it gets 65 ('A') and 3 instead of the
    // generic numbers.
    std::string args = name == "rep" ? " 65 3" : "";
    for (int k = 0; k < params && name != "rep"; ++k) args += " " + std::to_string(k + 2);
    std::string bytes = run("tput -T xterm-256color " + name + args + " 2>/dev/null");
    if (bytes.empty()) continue;
    ++checked;

    // A new terminal for each capability keeps modes set by one from affecting the next.
    auto t = New(WithCols(80), WithRows(24));
    bool hit = false;
    EscapeSequenceParser& p = t->inputHandler().parser();
    p.SetExecuteHandlerFallback([&](uint32_t c) { hit |= c != 0; });  // NUL is padding
    p.SetCsiHandlerFallback([&](FunctionIdent, const Params&) { hit = true; });
    // ESC \ after a string is its terminator, not a function of its own.
    p.SetEscHandlerFallback([&](FunctionIdent id) { hit |= id != '\\'; });
    p.SetOscHandlerFallback([&](int64_t, std::string_view, const StringPayload&) { hit = true; });
    p.SetDcsHandlerFallback([&](FunctionIdent, std::string_view, const StringPayload&) { hit = true; });
    // Returning the state unchanged lets parsing go on; the error is recorded only through hit.
    p.SetErrorHandler([&](ParsingState s) {
      hit = true;
      return s;
    });
    t->Write(bytes);
    if (hit) fellBack.insert(name);
    // Checked in both directions, so an entry must leave the list once the emulator handles it.
    if (unhandled().contains(name)) {
      EXPECT_TRUE(hit) << name << " is listed as unhandled but reached a handler";
    } else {
      EXPECT_FALSE(hit) << name << " (" << value << ") reached a fallback";
    }
  }
  // Capabilities for which tput prints nothing are passed over above; this keeps the test from
  // succeeding when almost nothing was expanded.
  EXPECT_GT(checked, 80);
}

}  // namespace
}  // namespace zuv::xterm
