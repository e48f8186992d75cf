// Per-folder editor-configuration rules (".editorconfig" files): indentation and the
// whitespace rules applied on save.
#pragma once

#include <string>
#include <string_view>

namespace zuv::config {

struct EditorConfig {
  std::string IndentStyle;  // lower-cased, not validated; empty when none applied
  int IndentSize = 0;       // the last positive indent_size; 0 when none applied
  bool TrimTrailingWhitespace = false;
  bool TrimTrailingWhitespaceSet = false;
  bool InsertFinalNewline = false;
  bool InsertFinalNewlineSet = false;
};

// The rules for one document from every ".editorconfig" between its folder and the
// nearest one marked root; nearer files and later sections win. Nothing is reported:
// unreadable files and patterns that do not compile change nothing.
EditorConfig LoadEditorConfig(const std::string& path);

// Whether a section pattern applies to a path relative to the ".editorconfig" folder.
bool MatchEditorConfigGlob(std::string_view pattern, std::string_view rel_path);

}  // namespace zuv::config
