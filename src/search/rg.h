// Running rg with JSON output and reading its records. Only what the search uses is
// read: the record kind, and for hits the file, the line, its number and the spans.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"
#include "search/search.h"

namespace zuv::search {

// A text as rg prints it. Names and lines that are not valid UTF-8 come in base64;
// they are decoded here, so Text always holds the real bytes.
struct RgText {
  std::string Text;
};

struct RgSubmatch {
  RgText Match;
  int64_t Start = 0;  // byte offsets in the line, End exclusive
  int64_t End = 0;
};

struct RgMatchData {
  RgText Path;
  RgText Lines;  // the line with its line ending
  int64_t LineNumber = 0;
  std::vector<RgSubmatch> Submatches;
};

struct RgMessage {
  std::string Type;  // "begin", "match", "context", "end", "summary"
  RgMatchData Data;
};

// One output line: the record, or nothing when the line is not a JSON object of that
// shape (a member of the wrong type spoils the whole line).
std::optional<RgMessage> ParseRgMessage(std::string_view line);

// The text without every trailing "\n" and "\r".
std::string_view TrimLineEnd(std::string_view text);

// One Match per submatch of a hit, under path, with the line's text. Nothing for an
// empty path; a submatch starting before 0 or after its end is skipped.
void AppendMatches(const RgMatchData& d, const std::string& path, std::vector<Match>& out);

// Cuts a byte stream into lines at "\n", dropping one "\r" before it. A line longer
// than kMaxLine is never held whole: once it passes the limit its first kOverlongHead
// bytes go to onOverlong, the rest of it is dropped, and the lines after it are read as
// usual.
class LineSplitter {
 public:
  static constexpr size_t kInitialBuffer = size_t{256} << 10;
  static constexpr size_t kMaxLine = size_t{1} << 20;
  static constexpr size_t kOverlongHead = size_t{64} << 10;
  using OnLine = std::function<void(std::string_view)>;
  // False stops the splitter: nothing more is taken.
  using OnOverlong = std::function<bool(std::string_view head)>;

  LineSplitter() { pending_.reserve(kInitialBuffer); }
  // Hands on every completed line; false once stopped (an unset onOverlong stops at the
  // first overlong line).
  bool Feed(std::string_view chunk, const OnLine& onLine, const OnOverlong& onOverlong = {});
  // The last line when the stream did not end with "\n".
  void Finish(const OnLine& onLine);

 private:
  std::string pending_;
  bool skipping_ = false;  // inside an overlong line, up to its "\n"
  bool failed_ = false;
};

// Where an overlong "match" record is: the path read from its head (rg writes the path
// before the line). Nothing when the head is no such record.
std::optional<std::string> OverlongRecordPath(std::string_view head);

// "bufio.Scanner: token too long": a line of more than 1 MiB.
const base::Error& ErrLineTooLong();

// How a run of rg went. Start is set when it never ran; Read when a line was too long
// and onOverlong stopped the run (rg was then killed); Wait is how it ended ("exit
// status 1" when nothing matched).
struct RgRun {
  base::Error Start;
  base::Error Read;
  base::Error Wait;
};

// Runs the program (rg, by its path) in a process group of its own, killed when ctx
// ends, and hands each line of its output to onLine on this thread, and each line over
// the limit to onOverlong (unset: the first one ends the run).
RgRun RunRg(const base::Context& ctx, const std::string& program, std::vector<std::string> args,
            const LineSplitter::OnLine& onLine, const LineSplitter::OnOverlong& onOverlong = {});

}  // namespace zuv::search
