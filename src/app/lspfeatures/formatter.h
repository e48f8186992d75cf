// External formatter programs: the document's text on standard input, the formatted
// text on standard output, under a time limit, in a process group of their own.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "lsp/protocol.h"

namespace zuv::app {

// A server's formatting answer on its way to the loop. The buffer is named by its
// Id(), never its address; Version is its change counter when the request was made.
struct FormattingResult {
  std::string Path;
  uint64_t Buffer = 0;
  uint64_t Version = 0;
  std::vector<lsp::TextEdit> Edits;
  // Without edits, why: the server's failure, else it had nothing to change.
  base::Error Err{};
  std::string Server{};
};

inline constexpr std::chrono::seconds kFormatterTimeLimit{5};

// The part after the last "." that follows the last "/", case kept; "" without one.
std::string formatterExtension(std::string_view path);
// The template configured for the path's extension; "" when none.
std::string formatterForFile(const std::map<std::string, std::string>& formatters, std::string_view path);
// The template split on white space, every "{file}" replaced by the path, empty fields
// dropped.
std::vector<std::string> formatterFields(std::string_view tmpl, std::string_view path);

// The failure of a formatter that outran its time limit.
const base::Error& ErrFormatterTimeout();
// What the user is shown for a formatter failure.
std::string formatterErrorMessage(const base::Error& err);

// Runs the program of fields[0] with the rest as arguments and text on its standard
// input; its standard output with CRLF made LF. A failure carries the trimmed standard
// error, or the run's own error when that is empty.
base::Result<std::string> runFormatter(const std::vector<std::string>& fields, const std::string& text,
                                       std::chrono::milliseconds limit = kFormatterTimeLimit);

// What replaces the document: nullopt when nothing changes; fails on empty output for
// a document that is not empty. The final line ends are matched to the buffer's flags
// first, so a difference they account for changes nothing.
base::Result<std::optional<std::string>> formatterReplacement(std::string text, std::string output,
                                                              bool showTrailingNewline, bool insertFinalNewline);

}  // namespace zuv::app
