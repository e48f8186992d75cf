/*
 * Turns a document into formatted text with an outside program. The path's extension picks a
 * command template, the template becomes an argument list, the program runs on the text, and its
 * output is compared with the document to decide whether anything is replaced. The functions share
 * no state beyond one timeout error, which runFormatter returns and formatterErrorMessage
 * recognises.
 */
#include "app/lspfeatures/formatter.h"

#include "base/context.h"
#include "base/exec.h"
#include "base/text.h"
#include "i18n/i18n.h"

namespace zuv::app {

namespace {

constexpr std::chrono::milliseconds kOutputWait{100};

std::string_view trimSpace(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  // Blank input has to leave here, as substr would throw on npos. Past this point the second
  // search must find something.
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(ws) - b + 1);
}

// Searches the source and appends to a separate string, so inserted text is never scanned again: a
// path that itself contains "{file}" is inserted once and left alone. An empty `from` would never
// advance, so callers must pass a nonempty one.
void replaceAll(std::string& s, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  for (size_t j; (j = s.find(from, i)) != std::string::npos; i = j + from.size()) {
    out.append(s, i, j - i);
    out += to;
  }
  out.append(s, i, std::string::npos);
  s = std::move(out);
}

bool endsWith(const std::string& s, std::string_view tail) {
  // The size test comes first because the subtraction would wrap round for a string shorter than
  // the tail.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

void dropOneNewline(std::string& s) {
  if (endsWith(s, "\n")) s.pop_back();
}

// One "\n" off an ending of exactly one; an ending of two stays whole.
void dropSingleNewline(std::string& s) {
  if (endsWith(s, "\n") && !endsWith(s, "\n\n")) s.pop_back();
}

}  // namespace

std::string formatterExtension(std::string_view path) {
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
}

std::string formatterForFile(const std::map<std::string, std::string>& formatters, std::string_view path) {
  // A name without a dot and one ending in a dot both give "", so a table entry with the empty key
  // serves them.
  auto it = formatters.find(formatterExtension(path));
  return it == formatters.end() ? std::string() : it->second;
}

std::vector<std::string> formatterFields(std::string_view tmpl, std::string_view path) {
  std::vector<std::string> out;
  // Splitting comes before the replacement, so a path with spaces stays one argument: "fmt {file}"
  // with "/a b.c" gives two fields, not three.
  for (std::string_view f : base::Fields(tmpl)) {
    std::string arg(f);
    replaceAll(arg, "{file}", path);
    if (!arg.empty()) out.push_back(std::move(arg));
  }
  return out;
}

const base::Error& ErrFormatterTimeout() {
  static const base::Error err = base::Error::New("formatter timed out");
  return err;
}

std::string formatterErrorMessage(const base::Error& err) {
  // The seconds shown come from kFormatterTimeLimit, even when the run was given another limit.
  if (err.Is(ErrFormatterTimeout()))
    return i18n::Format("formatter.timeout", {{"seconds", std::to_string(kFormatterTimeLimit.count())}});
  return err.message();
}

base::Result<std::string> runFormatter(const std::vector<std::string>& fields, const std::string& text,
                                       std::chrono::milliseconds limit) {
  if (fields.empty()) return base::Error::New("empty formatter command");
  auto [ctx, cancel] = base::WithTimeout(base::Context::Background(), limit);
  base::Command cmd;
  cmd.Program = fields[0];
  cmd.Args.assign(fields.begin() + 1, fields.end());
  cmd.In = base::Stdin::Text;
  cmd.Input = text;
  cmd.Mode = base::Capture::Output;
  cmd.Ctx = ctx;
  // With a group of its own and SIGKILL, a timeout also ends the children the formatter started,
  // which could otherwise hold the output open.
  cmd.OwnGroup = true;
  cmd.CancelSignal = SIGKILL;
  cmd.WaitDelay = kOutputWait;
  base::RunResult r = base::Run(cmd);
  // Read before cancel() ends the context, so it tells whether the deadline passed during the run.
  // It counts only if the run failed: output that came in time is kept.
  const bool timedOut = ctx.Err().Is(base::ErrDeadlineExceeded());
  cancel();
  if (r.Err) {
    if (timedOut) return ErrFormatterTimeout();
    if (const auto* exit = r.Exit()) {
      std::string_view msg = trimSpace(exit->Stderr);
      if (!msg.empty()) return base::Error::New(std::string(msg));
    }
    return r.Err;
  }
  std::string out = std::move(r.Output);
  replaceAll(out, "\r\n", "\n");
  return out;
}

base::Result<std::optional<std::string>> formatterReplacement(std::string text, std::string output,
                                                              bool showTrailingNewline, bool insertFinalNewline) {
  // Also settles the case of both being empty, so empty output below always belongs to a document
  // with text.
  if (output == text) return std::optional<std::string>();
  const auto empty = [] { return base::Error::New(std::string(i18n::Text("formatter.emptyOutput"))); };
  if (output.empty()) return empty();
  // Both sides are trimmed alike, and showTrailingNewline wins when both flags are set. With
  // insertFinalNewline alone, "a b" against "a b\n" comes out equal, while "a b\n\n" keeps both
  // line ends and counts as a change.
  if (showTrailingNewline) {
    dropOneNewline(output);
    dropOneNewline(text);
  } else if (insertFinalNewline) {
    dropSingleNewline(output);
    dropSingleNewline(text);
  }
  if (output == text) return std::optional<std::string>();
  // Trimming can empty the output: "\n" for the document "x" ends here when showTrailingNewline is
  // set.
  if (output.empty()) return empty();
  return std::optional<std::string>(std::move(output));
}

}  // namespace zuv::app
