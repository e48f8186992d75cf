/*
 * Decides from the environment whether pictures can be shown, and works out how many cells one
 * takes. ResolveProtocol lets a setting override Detect, which reads variables through the getter
 * it is given, so it can run on a made-up environment. Both give none without a positive cell
 * size.
 */
#include <algorithm>
#include <cstdlib>

#include "image/image.h"

namespace zuv::image {
namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

std::string_view ToString(Protocol p) { return p == Protocol::kKitty ? "kitty" : "none"; }

std::string ProcessEnv(std::string_view name) {
  const char* v = std::getenv(std::string(name).c_str());
  // An unset variable and an empty one look the same to callers.
  return v ? v : "";
}

Protocol Detect(const Getenv& env, int cell_w, int cell_h) {
  if (cell_w <= 0 || cell_h <= 0) return Protocol::kNone;
  std::string term = Lower(env("TERM"));
  std::string program = Lower(env("TERM_PROGRAM"));
  auto set = [&](std::string_view name) { return !env(name).empty(); };
  auto has = [&](std::string_view s) { return term.find(s) != std::string::npos; };
  // Multiplexers sit between us and the terminal and do not pass the protocol on.
  if (set("TMUX")) return Protocol::kNone;
  if (term.starts_with("screen") || term.starts_with("tmux")) return Protocol::kNone;
  if (program == "ghostty" || set("GHOSTTY_BIN_DIR") || set("GHOSTTY_RESOURCES_DIR")) return Protocol::kKitty;
  if (set("KITTY_WINDOW_ID") || has("kitty")) return Protocol::kKitty;
  if (program == "wezterm" || set("WEZTERM_PANE")) return Protocol::kKitty;
  if (set("KONSOLE_VERSION") || has("konsole")) return Protocol::kKitty;
  if (program == "falcon" || has("falcon")) return Protocol::kKitty;
  return Protocol::kNone;
}

Protocol ResolveProtocol(std::string_view setting, const Getenv& env, int cell_w, int cell_h) {
  if (cell_w <= 0 || cell_h <= 0) return Protocol::kNone;
  if (setting == "none") return Protocol::kNone;
  if (setting == "kitty") return Protocol::kKitty;
  // Any other setting, not only auto, ends up here.
  return Detect(env, cell_w, cell_h);
}

bool Equal(const Placement& a, const Placement& b) {
  return a.SourceID == b.SourceID && a.Cell == b.Cell && a.Src == b.Src && a.Z == b.Z;
}

CellFit FitCells(int img_w, int img_h, int max_cols, int max_rows, int cell_w, int cell_h) {
  if (img_w <= 0 || img_h <= 0 || max_cols <= 0 || max_rows <= 0 || cell_w <= 0 || cell_h <= 0) return {};
  double scale = 1;
  // For 2000 x 1000 pixels in 10 x 10 cells of 10 x 20, the width allows 0.05 and the height 0.2,
  // so 0.05 wins: 100 x 50 pixels, or 10 columns and 2.5 rows, rounded to 3.
  scale = std::min(scale, double(max_cols) * cell_w / img_w);
  scale = std::min(scale, double(max_rows) * cell_h / img_h);
  int cols = static_cast<int>(img_w * scale / cell_w + 0.5);
  int rows = static_cast<int>(img_h * scale / cell_h + 0.5);
  // A thin picture can round to zero cells, so at least one is kept; both limits are positive by
  // now.
  cols = std::clamp(cols, 1, max_cols);
  rows = std::clamp(rows, 1, max_rows);
  return {cols, rows, true};
}

}  // namespace zuv::image
