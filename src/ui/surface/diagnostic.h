// One diagnostic of a document, as the editor, the problems list and the language
// service glue share it.
#pragma once

#include <cstdint>
#include <string>

#include "term/style.h"

namespace zuv::ui {

enum class DiagnosticSeverity : int {
  Error = 1,
  Warning = 2,
  Information = 3,
  Hint = 4,
};

// Columns count characters; the end is exclusive.
struct Diagnostic {
  int64_t StartLine = 0;
  int64_t StartCol = 0;
  int64_t EndLine = 0;
  int64_t EndCol = 0;
  DiagnosticSeverity Severity = DiagnosticSeverity::Error;
  term::Style Style = 0;  // 0: the style of its severity
  std::string Message;
  std::string Source;
  std::string Code;  // numeric codes are kept as their decimal text
  friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

}  // namespace zuv::ui
