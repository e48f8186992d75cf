// The rows of the problems and references lists, as their hosts fill them.
#pragma once

#include <cstdint>
#include <string>

#include "ui/surface/diagnostic.h"

namespace zuv::ui {

// One diagnostic; line and column 0-based.
struct ProblemItem {
  std::string File;
  int64_t Line = 0;
  int64_t Col = 0;
  DiagnosticSeverity Severity = DiagnosticSeverity::Error;
  std::string Message;
  std::string Source;
  friend bool operator==(const ProblemItem&, const ProblemItem&) = default;
};

// One reference; line and column 0-based, Text the referencing line.
struct ReferenceItem {
  std::string File;
  int64_t Line = 0;
  int64_t Col = 0;
  std::string Text;
  friend bool operator==(const ReferenceItem&, const ReferenceItem&) = default;
};

}  // namespace zuv::ui
