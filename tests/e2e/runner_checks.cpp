/*
 * Judges a finished run against a list of check lines. Check splits each line into a kind and its
 * argument and settles status, stderr and stdout itself. Other kinds are offered first to
 * CheckFile, which reads the working folder, and then to CheckInstance, which reads the screen,
 * peers and replies in the Outcome. A mismatch goes to Fail and the loop moves on, so one run can
 * report several. ScreenMeets evaluates just the screen kinds and answers with a bool, which lets
 * a caller poll it before Check reports.
 */
#include "runner_checks.h"

#include <algorithm>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "runner_text.h"

namespace e2e {

namespace {

// The result tells whether the kind belongs here, not whether the check passed: a failed check
// still returns true, and false lets Check try the other kinds.
bool CheckFile(const std::string& kind, const std::string& rest, const fs::path& work) {
  static const char* kinds[] = {"has", "lacks", "lines", "row", "file", "absent", "json", "json-absent"};
  if (std::find(std::begin(kinds), std::end(kinds), kind) == std::end(kinds)) return false;
  auto [file, arg] = Cut(rest);
  const fs::path p = work / file;
  if (kind == "absent") {
    if (fs::exists(p)) Fail(file + " exists");
    return true;
  }
  // Holds for the negative kinds too: "lacks" and "json-absent" fail on a missing file instead of
  // passing for want of content.
  if (!fs::exists(p)) {
    Fail(file + " is missing");
    return true;
  }
  const std::string text = ReadFile(p);
  if (kind == "has") {
    bool found = false;
    for (auto& l : SplitLines(text)) found = found || l.find(Unescape(arg)) != std::string::npos;
    if (!found) Fail(file + " has no line with \"" + arg + "\":\n" + text);
  } else if (kind == "lacks") {
    for (auto& l : SplitLines(text))
      if (l.find(Unescape(arg)) != std::string::npos) Fail(file + " has a line with \"" + arg + "\": " + l);
  } else if (kind == "lines") {
    // A last line without a newline still counts: "a\nb" has one newline plus one, and "a\nb\n"
    // has two plus zero, so both give 2. The empty case comes first because back() needs at least
    // one character.
    size_t n = text.empty()
                   ? 0
                   : static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + (text.back() != '\n');
    if (std::to_string(n) != arg) Fail(file + " has " + std::to_string(n) + " lines, want " + arg);
  } else if (kind == "row") {
    auto [n, want] = Cut(arg);
    const auto rows = SplitLines(text);
    // Rows count from 0, unlike peers and replies, which count from 1.
    const size_t i = std::strtoul(n.c_str(), nullptr, 10);
    if (i >= rows.size() || rows[i].rfind(Unescape(want), 0) != 0)
      Fail(file + " line " + n + " does not begin with \"" + want + "\":\n" + text);
  } else if (kind == "file") {
    if (text != Unescape(arg)) Fail(file + " holds:\n" + text);
  } else if (kind == "json-absent") {
    // With exceptions off, bad JSON gives a discarded value, so it becomes a reported failure
    // instead of ending the runner.
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
      Fail(file + " is not JSON");
    } else if (doc.contains(nlohmann::json::json_pointer(arg))) {
      Fail(file + " has " + arg + ": " + doc.at(nlohmann::json::json_pointer(arg)).dump());
    }
  } else {
    auto [ptr, want] = Cut(arg);
    auto doc = nlohmann::json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
      Fail(file + " is not JSON");
      return true;
    }
    std::string wantText = Unescape(want);
    // The wanted text must itself be JSON, so a string needs its quotes: "ok" in quotes can match,
    // while a bare ok is discarded and fails. Values are compared, not spelling, so key order and
    // spacing do not matter.
    auto wantJson = nlohmann::json::parse(wantText, nullptr, false);
    nlohmann::json::json_pointer jp(ptr);
    if (!doc.contains(jp)) {
      Fail(file + " has no " + ptr);
    } else if (wantJson.is_discarded() || doc.at(jp) != wantJson) {
      Fail(file + " " + ptr + " is " + doc.at(jp).dump() + ", want " + wantText);
    }
  }
  return true;
}

// The checks of an instance: its screen, its peers and the replies of its command server.
void CheckInstance(const std::string& kind, const std::string& rest, const Outcome& o) {
  if (kind == "screen-has") {
    if (o.Screen.find(Unescape(rest)) == std::string::npos)
      Fail("the screen lacks \"" + rest + "\":\n" + o.Screen);
    return;
  }
  if (kind == "screen-lacks") {
    if (o.Screen.find(Unescape(rest)) != std::string::npos)
      Fail("the screen shows \"" + rest + "\":\n" + o.Screen);
    return;
  }
  auto [n, arg] = Cut(rest);
  // strtoul gives 0 for text that is not a number, so the i == 0 tests below reject that along
  // with a literal 0, and i - 1 cannot wrap.
  const size_t i = std::strtoul(n.c_str(), nullptr, 10);
  if (kind == "http") {
    if (i == 0 || i > o.Replies.size()) {
      Fail("there is no reply " + n);
      return;
    }
    const Reply& r = o.Replies[i - 1];
    auto [status, body] = Cut(arg);
    // A request that got no reply has status 0 and an Error, which is added to the message; the
    // body is looked at only once the status matches.
    if (std::to_string(r.Status) != status)
      Fail("reply " + n + " has status " + std::to_string(r.Status) + ", want " + status +
           (r.Error.empty() ? "" : " (" + r.Error + ")") + ":\n" + r.Body);
    else if (r.Body.find(Unescape(body)) == std::string::npos)
      Fail("reply " + n + " lacks \"" + body + "\":\n" + r.Body);
    return;
  }
  if (i == 0 || i > o.Peers.size()) {
    Fail("there is no peer " + n);
    return;
  }
  const Peer& p = o.Peers[i - 1];
  auto [what, text] = Cut(arg);
  if (what == "status") {
    if (std::to_string(p.Status) != text)
      Fail("peer " + n + " status " + std::to_string(p.Status) + ", want " + text);
  } else if (what == "stdout-has" || what == "stderr-has") {
    const std::string& out = what == "stdout-has" ? p.Stdout : p.Stderr;
    if (out.find(Unescape(text)) == std::string::npos)
      Fail("peer " + n + " " + what.substr(0, 6) + " lacks \"" + text + "\":\n" + out);
  } else {
    Fail("unknown peer check: " + what);
  }
}

}  // namespace

// Kinds other than the two screen ones are passed over, so the whole list of checks can be handed
// in; with no screen line the answer is true.
bool ScreenMeets(const std::vector<std::string>& lines, const std::string& screen) {
  for (const std::string& line : lines) {
    auto [kind, rest] = Cut(line);
    const bool shown = screen.find(Unescape(rest)) != std::string::npos;
    if ((kind == "screen-has" && !shown) || (kind == "screen-lacks" && shown)) return false;
  }
  return true;
}

void Check(const std::vector<std::string>& lines, const fs::path& work, const Outcome& o) {
  // Remembers an explicit status line, so that a case expecting "status 3" is not failed again by
  // the zero rule at the end.
  bool statusChecked = false;
  for (const std::string& line : lines) {
    if (line.empty() || line[0] == '#') continue;
    auto [kind, rest] = Cut(line);
    if (kind == "status") {
      statusChecked = true;
      if (std::to_string(o.Status) != rest) Fail("status " + std::to_string(o.Status) + ", want " + rest);
    } else if (kind == "stderr" || kind == "stdout-has") {
      if (o.Instance) {
        Fail(kind + " reads a headless run; an instance's output is its screen (screen-has)");
      } else if (kind == "stderr") {
        // stderr must match as a whole, while stdout-has accepts a part.
        if (o.Stderr != Unescape(rest)) Fail("stderr is:\n" + o.Stderr);
      } else if (o.Stdout.find(Unescape(rest)) == std::string::npos) {
        Fail("stdout lacks \"" + rest + "\":\n" + o.Stdout);
      }
    } else if (CheckFile(kind, rest, work)) {
    } else if (kind == "screen-has" || kind == "screen-lacks" || kind == "peer" || kind == "http") {
      if (o.Instance)
        CheckInstance(kind, rest, o);
      else
        Fail(kind + " needs an instance case");
    } else {
      Fail("unknown check: " + line);
    }
  }
  if (!statusChecked && o.Status != 0) Fail("status " + std::to_string(o.Status));
}

}  // namespace e2e
