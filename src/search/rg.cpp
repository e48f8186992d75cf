/*
 * Runs rg and turns its JSON output into matches. RunRg feeds the process output to a
 * LineSplitter, which hands whole lines to the caller's callback; there ParseRgMessage decodes a
 * record and AppendMatches turns it into one match per submatch. A line over the limit is offered
 * by its first bytes instead, from which OverlongRecordPath can still get the file. The field
 * readers share one rule: an absent or null member succeeds and leaves the default, while a wrong
 * type rejects the whole record.
 */
#include "search/rg.h"

#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/exec.h"
#include "base/text.h"
#include "config/json_bind.h"

namespace zuv::search {

namespace {

using Value = config::json::Value;

// Members are read only from objects; null leaves the zero value, as an absent member.
const Value* member(const Value& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || it->is_null()) return nullptr;
  return &*it;
}

bool readString(const Value* v, std::string& out) {
  if (!v) return true;
  if (!v->is_string()) return false;
  out = v->get_ref<const std::string&>();
  return true;
}

bool readInt(const Value* v, int64_t& out) {
  if (!v) return true;
  // The integer test is also true for unsigned values, so they are excluded here and get their own
  // range check below.
  if (v->is_number_integer() && !v->is_number_unsigned()) {
    out = v->get<int64_t>();
    return true;
  }
  if (v->is_number_unsigned()) {
    auto u = v->get<uint64_t>();
    // 9223372036854775808 is one past the largest int64_t and is refused, as the cast would turn
    // it negative.
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
    out = static_cast<int64_t>(u);
    return true;
  }
  return false;
}

// {"text": …} or, for bytes that are not UTF-8, {"bytes": base64}.
bool readText(const Value* v, RgText& out) {
  if (!v) return true;
  if (!v->is_object()) return false;
  // When both members are present, the text wins and the bytes are not looked at.
  const Value* text = member(*v, "text");
  if (text) return readString(text, out.Text);
  std::string encoded;
  if (!readString(member(*v, "bytes"), encoded)) return false;
  // Undecodable bytes read as no text, as a record without either member.
  if (auto raw = base::Base64Decode(encoded, true)) out.Text = std::move(*raw);
  return true;
}

bool readSubmatch(const Value& v, RgSubmatch& out) {
  if (v.is_null()) return true;
  if (!v.is_object()) return false;
  return readText(member(v, "match"), out.Match) && readInt(member(v, "start"), out.Start) &&
         readInt(member(v, "end"), out.End);
}

bool readData(const Value* v, RgMatchData& out) {
  if (!v) return true;
  if (!v->is_object()) return false;
  if (!readText(member(*v, "path"), out.Path) || !readText(member(*v, "lines"), out.Lines) ||
      !readInt(member(*v, "line_number"), out.LineNumber))
    return false;
  const Value* subs = member(*v, "submatches");
  if (!subs) return true;
  if (!subs->is_array()) return false;
  out.Submatches.resize(subs->size());
  for (size_t i = 0; i < subs->size(); ++i)
    if (!readSubmatch((*subs)[i], out.Submatches[i])) return false;
  return true;
}

}  // namespace

std::optional<RgMessage> ParseRgMessage(std::string_view line) {
  Value v;
  // Parse returns an error, so a true value here means the line is not valid JSON.
  if (config::json::Parse(line, v) || !v.is_object()) return std::nullopt;
  RgMessage m;
  if (!readString(member(v, "type"), m.Type) || !readData(member(v, "data"), m.Data)) return std::nullopt;
  return m;
}

std::string_view TrimLineEnd(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

void AppendMatches(const RgMatchData& d, const std::string& path, std::vector<Match>& out) {
  if (path.empty()) return;
  const std::string line(TrimLineEnd(d.Lines.Text));
  for (const RgSubmatch& s : d.Submatches) {
    // Negative or reversed offsets are dropped one by one; an empty match, with start equal to
    // end, is kept.
    if (s.Start < 0 || s.Start > s.End) continue;
    out.push_back({path, d.LineNumber, s.Start, s.End, line});
  }
}

// Keeps an unfinished line in pending_ between calls, so chunks may break anywhere. Once it has
// returned false, it refuses further input.
bool LineSplitter::Feed(std::string_view chunk, const OnLine& onLine, const OnOverlong& onOverlong) {
  if (failed_) return false;
  while (!chunk.empty()) {
    const size_t nl = chunk.find('\n');
    const std::string_view piece = chunk.substr(0, nl);
    // The length is checked before anything is stored, so pending_ does not grow past kMaxLine
    // however long the line is.
    if (!skipping_ && pending_.size() + piece.size() > kMaxLine) {
      // The head must begin at the start of the line, so bytes kept from earlier chunks come first
      // and this piece only fills it up.
      if (pending_.size() < kOverlongHead) pending_.append(piece.substr(0, kOverlongHead - pending_.size()));
      const bool go = onOverlong && onOverlong(std::string_view(pending_).substr(0, kOverlongHead));
      pending_.clear();
      if (!go) {
        failed_ = true;
        return false;
      }
      // The rest of the line is discarded up to its newline, which may already be in this chunk.
      skipping_ = true;
    }
    if (nl == std::string_view::npos) {
      if (!skipping_) pending_.append(piece);
      return true;
    }
    chunk.remove_prefix(nl + 1);
    if (skipping_) {
      skipping_ = false;
      continue;
    }
    // A line lying whole in one chunk is passed on without a copy. Either way the view is good
    // only during the callback, as pending_ is cleared after it.
    std::string_view line = piece;
    if (!pending_.empty()) {
      pending_.append(piece);
      line = pending_;
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    onLine(line);
    pending_.clear();
  }
  return true;
}

// Delivers a last line that had no newline; to be called once the input has ended.
void LineSplitter::Finish(const OnLine& onLine) {
  if (failed_ || skipping_ || pending_.empty()) return;
  std::string_view line = pending_;
  if (line.back() == '\r') line.remove_suffix(1);
  onLine(line);
  pending_.clear();
}

std::optional<std::string> OverlongRecordPath(std::string_view head) {
  // rg writes {"type":"match","data":{"path":{…},"lines":…; the path object is small
  // and whole in the head, so only it is decoded.
  constexpr std::string_view kStart = R"({"type":"match","data":{"path":)";
  if (!head.starts_with(kStart)) return std::nullopt;
  const size_t from = kStart.size();
  if (from >= head.size() || head[from] != '{') return std::nullopt;
  // Braces inside strings must not count: in {"text":"a}b"} the object ends at the second closing
  // brace. Tracking escapes keeps \" from ending the string early.
  bool inString = false, escaped = false;
  for (size_t i = from + 1; i < head.size(); ++i) {
    const char c = head[i];
    if (inString) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') inString = false;
      continue;
    }
    if (c == '"') inString = true;
    else if (c == '{' || c == '[') return std::nullopt;
    else if (c == '}') {
      Value v;
      if (config::json::Parse(head.substr(from, i + 1 - from), v)) return std::nullopt;
      RgText path;
      if (!readText(&v, path) || path.Text.empty()) return std::nullopt;
      return std::move(path.Text);
    }
  }
  // The head ran out before the path object closed.
  return std::nullopt;
}

const base::Error& ErrLineTooLong() {
  static const base::Error e = base::Error::New("bufio.Scanner: token too long");
  return e;
}

RgRun RunRg(const base::Context& ctx, const std::string& program, std::vector<std::string> args,
            const LineSplitter::OnLine& onLine, const LineSplitter::OnOverlong& onOverlong) {
  base::Command cmd;
  cmd.Program = program;
  cmd.Args = std::move(args);
  cmd.Mode = base::Capture::Stream;
  cmd.Ctx = ctx;
  cmd.OwnGroup = true;
  LineSplitter lines;
  bool tooLong = false;
  cmd.OnOutput = [&](std::string_view piece) {
    if (lines.Feed(piece, onLine, onOverlong)) return true;
    tooLong = true;
    return false;
  };
  base::RunResult r = base::Run(cmd);
  if (!r.Started) return {r.Err, {}, {}};
  // After a cancellation the remaining text may be a line cut midway, so it is not delivered.
  if (!tooLong && !ctx.Done()) lines.Finish(onLine);
  // A run stopped by a long line can carry an exit error as well, so callers should look at the
  // read error first.
  return {{}, tooLong ? ErrLineTooLong() : base::Error(), r.Err};
}

}  // namespace zuv::search
