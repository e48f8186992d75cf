// Test helper: a host editor that records every call as text and answers from fields.
#pragma once

#include <fmt/format.h>

#include <string>
#include <vector>

#include "plugin/host.h"

namespace zuv::plugin::testing {

// Editing calls are only written down: they leave lines, cursor and selection as they were, so a
// test sets these fields itself to change what later queries answer.
struct RecordingEditor : EditorAPI {
  // One entry per recorded call, in call order, with arguments separated by spaces. Most queries
  // leave no entry; GetLine does.
  std::vector<std::string> calls;
  std::vector<std::string> lines{"one", "two", "three"};
  CursorPosition cursor{1, 2};
  SelectionRange selection;
  // No value means the active tab is not a diff; an empty vector is a diff without hunks.
  // GoToDiffHunk answers the two with different errors.
  std::optional<std::vector<DiffHunkTarget>> hunks;
  int64_t hunkAt = 0;

  void rec(std::string s) { calls.push_back(std::move(s)); }
  void AddCursor(int64_t l, int64_t c) override { rec(fmt::format("AddCursor {} {}", l, c)); }
  void BeginUndoGroup() override { rec("BeginUndoGroup"); }
  std::vector<std::string> BufferLines() override { return lines; }
  // Newlines go between lines only, so the default text is "one\ntwo\nthree" with no newline at
  // the end.
  std::string BufferText() override { return fmt::format("{}", fmt::join(lines, "\n")); }
  void ClearCursors() override { rec("ClearCursors"); }
  void ClearSearch() override { rec("ClearSearch"); }
  void ClearSelection() override { rec("ClearSelection"); }
  // Goes through GetLine, so it also adds a "GetLine" entry to calls.
  std::string CurrentLine() override { return GetLine(cursor.Line); }
  CursorPosition CursorPos() override { return cursor; }
  int64_t DiffHunkAt() override { return hunkAt; }
  std::optional<std::vector<DiffHunkTarget>> DiffHunks() override { return hunks; }
  void EndUndoGroup() override { rec("EndUndoGroup"); }
  std::string FileName() override { return "f.txt"; }
  std::string FilePath() override { return "/d/f.txt"; }
  // Gives two cursors, the field first and then a fixed one at 0, 0, whatever AddCursor and
  // ClearCursors were told.
  std::vector<CursorPosition> GetCursors() override { return {cursor, {0, 0}}; }
  std::string GetLine(int64_t l) override {
    rec(fmt::format("GetLine {}", l));
    // Lines count from 0: with the default text 1 gives "two", while -1 and 3 give an empty
    // string. The request is recorded either way.
    return l >= 0 && l < static_cast<int64_t>(lines.size()) ? lines[static_cast<size_t>(l)] : "";
  }
  base::Error GoToDiffHunk(int64_t n) override {
    rec(fmt::format("GoToDiffHunk {}", n));
    if (!hunks) return base::Error::New("the active tab is not a diff");
    // Hunks count from 1, unlike lines. With two hunks, 1 and 2 succeed and 3 gives "hunk 3 out of
    // range (1-2)". The call is recorded before the checks, so refused jumps show up too.
    if (n < 1 || n > static_cast<int64_t>(hunks->size()))
      return base::Errorf("hunk {} out of range (1-{})", n, hunks->size());
    return {};
  }
  void Insert(int64_t l, int64_t c, const std::string& t) override { rec(fmt::format("Insert {} {} {}", l, c, t)); }
  std::string Language() override { return "go"; }
  int64_t LineCount() override { return static_cast<int64_t>(lines.size()); }
  void Replace(int64_t a, int64_t b, int64_t c, int64_t d, const std::string& t) override {
    rec(fmt::format("Replace {} {} {} {} {}", a, b, c, d, t));
  }
  void ScrollBy(int64_t d) override { rec(fmt::format("ScrollBy {}", d)); }
  void ScrollTo(int64_t l) override { rec(fmt::format("ScrollTo {}", l)); }
  SelectionRange Selection() override { return selection; }
  // A fixed marker, not text cut from lines: only the Active flag matters.
  std::string SelectionText() override { return selection.Active ? "sel" : ""; }
  void SetCursor(int64_t l, int64_t c) override { rec(fmt::format("SetCursor {} {}", l, c)); }
  void SetLine(int64_t l, const std::string& t) override { rec(fmt::format("SetLine {} {}", l, t)); }
  // The flag is written as true or false, for example "SetSearch foo true".
  void SetSearch(const std::string& q, bool re) override { rec(fmt::format("SetSearch {} {}", q, re)); }
  void SetSelection(int64_t a, int64_t b, int64_t c, int64_t d) override {
    rec(fmt::format("SetSelection {} {} {} {}", a, b, c, d));
  }
  ViewportRange Viewport() override { return {0, 2, 20}; }
};

}  // namespace zuv::plugin::testing
