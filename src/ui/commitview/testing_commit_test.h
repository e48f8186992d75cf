// Fixtures for the commit view tests: changed files made from two texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "core/buffer/line.h"
#include "core/diff/unified.h"
#include "ui/commitview/commit_detail.h"
#include "ui/surface/surface.h"

namespace zuv::ui::testing {

inline std::shared_ptr<buffer::LineList> Lines(const std::vector<std::string>& texts) {
  auto l = std::make_shared<buffer::LineList>();
  for (const auto& t : texts) l->push_back(t);
  return l;
}

// "line 1" … "line n".
inline std::shared_ptr<buffer::LineList> Numbered(int n, int from = 1) {
  auto l = std::make_shared<buffer::LineList>();
  for (int i = from; i < from + n; ++i) l->push_back("line " + std::to_string(i));
  return l;
}

// A file whose diff goes from a to b; with contents installed when loaded.
inline CommitDetailFile FileOf(const std::string& path, std::shared_ptr<buffer::LineList> a,
                               std::shared_ptr<buffer::LineList> b, bool loaded = false) {
  CommitDetailFile f;
  f.Path = path;
  f.Status = "M";
  f.Diff = diff::Parse(diff::Generate(*a, *b, path));
  if (loaded) {
    f.oldLines = std::move(a);
    f.newLines = std::move(b);
    f.FullFileState = FullFileLoaded;
  }
  return f;
}

// A file whose diff changes the given lines of n numbered lines.
inline CommitDetailFile Changed(const std::string& path, int n, const std::vector<int>& lines, bool loaded = false) {
  auto a = Numbered(n), b = Numbered(n);
  for (int k : lines) b->set(static_cast<size_t>(k - 1), buffer::Line("line " + std::to_string(k) + " changed"));
  return FileOf(path, a, b, loaded);
}

// 40 lines with lines 10, 20 and 35 changed: three hunks and four gaps.
inline CommitDetailFile ThreeHunks(const std::string& path, bool loaded = false) {
  return Changed(path, 40, {10, 20, 35}, loaded);
}

// A cell grid to draw into and read back as text.
struct Grid {
  CellGrid cells;
  std::unique_ptr<RenderSurface> s;
  Grid(int w, int h) : cells(NewCellGrid(w, h)) {
    s = std::make_unique<RenderSurface>(&cells, widgets::Rect{0, 0, w, h});
  }
  std::string row(int y, int from, int to) {
    std::string out;
    for (int x = from; x < to; ++x) {
      const term::Cell* c = s->CellAt(x, y);
      if (!c) break;
      if (!c->Text.empty()) {
        out += c->Text;
      } else {
        base::AppendRune(out, static_cast<int32_t>(c->Ch ? c->Ch : U' '));
      }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
  }
};

inline std::vector<std::string> RowTexts(const CommitDetailWidget& w) {
  std::vector<std::string> out;
  for (const auto& r : w.rows) out.push_back(r.text);
  return out;
}

inline std::vector<commitDetailRowKind> RowKinds(const CommitDetailWidget& w) {
  std::vector<commitDetailRowKind> out;
  for (const auto& r : w.rows) out.push_back(r.kind);
  return out;
}

// A commit view with these files, chevrons '>' and 'v', laid out by one draw.
inline std::shared_ptr<CommitDetailWidget> ViewOf(std::vector<CommitDetailFile> files, Grid& g,
                                                  const std::string& message = "Subject") {
  auto c = NewCommitDetailWidget("/repo", "r", "r", false);
  c->SetChevrons(U'>', U'v');
  c->SetDetail(message, std::move(files), "");
  c->Render(*g.s);
  return c;
}

// The first screen row showing a logical row of this kind (and file, for file rows).
inline int64_t ScreenRowOf(const CommitDetailWidget& c, commitDetailRowKind kind, int64_t file = -1) {
  for (size_t i = 0; i < c.visualRows.size(); ++i) {
    const commitDetailRow& r = c.rows[static_cast<size_t>(c.visualRows[i].row)];
    if (r.kind == kind && (file < 0 || r.fileIndex == file)) return static_cast<int64_t>(i);
  }
  return -1;
}

}  // namespace zuv::ui::testing
