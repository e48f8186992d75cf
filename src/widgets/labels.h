// Small display widgets: a label with an optional badge, a wrapped paragraph, a rule
// and a progress bar.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "widgets/base_widget.h"

namespace zuv::widgets {

inline constexpr term::Style StyleMuted = 58;
inline constexpr term::Style StyleSuccess = 60;

struct LabelConfig {
  std::string Text{};
  std::string Badge{};
  term::Style Style = 0;
};

class LabelWidget : public BaseWidget {
 public:
  LabelConfig Config;
  int64_t FixedWidth = 0;

  explicit LabelWidget(LabelConfig c = {}) : Config(std::move(c)) {}
  EventResult HandleEvent(const tui::Event&) override { return EventNotHandled; }
  int64_t Height() override { return 1 + BoxOverheadH(); }
  int64_t Width() override { return FixedWidth > 0 ? FixedWidth : 0; }
  void Render(Surface& s) override;
};
std::shared_ptr<LabelWidget> NewLabelWidget(LabelConfig c);

// Lines of at most `width` display cells, broken at the last space that fits (the
// space is dropped) or cut hard; line breaks are not special. Never empty for width >= 1.
std::vector<std::string> wrapText(std::string_view text, int64_t width);

class ParagraphWidget : public BaseWidget, public WidthSizer, public HeightForWidther {
 public:
  std::string Text{};
  term::Style Style = 0;

  ParagraphWidget() = default;
  explicit ParagraphWidget(std::string text, term::Style style = 0) : Text(std::move(text)), Style(style) {}
  EventResult HandleEvent(const tui::Event&) override { return EventNotHandled; }
  int64_t Height() override;
  int64_t Width() override { return 0; }
  void Render(Surface& s) override;
  int64_t HeightAtWidth(int64_t width) override;
  int64_t HeightForWidth(int64_t width) override;

 private:
  int64_t lastWidth = 0;
  std::string lastText{};
  std::vector<std::string> lines{};
};

struct DividerConfig {
  term::Style Style = 0;
};

class DividerWidget : public BaseWidget {
 public:
  DividerConfig Config;
  EventResult HandleEvent(const tui::Event&) override { return EventNotHandled; }
  int64_t Height() override { return 1 + BoxOverheadH(); }
  int64_t Width() override { return 0; }
  void Render(Surface& s) override;
};

struct ProgressConfig {
  double Value = 0;
  term::Style Style = 0;
  char32_t Char = 0;
};

class ProgressWidget : public BaseWidget {
 public:
  ProgressConfig Config;
  EventResult HandleEvent(const tui::Event&) override { return EventNotHandled; }
  int64_t Height() override { return 1 + BoxOverheadH(); }
  int64_t Width() override { return 0; }
  void Render(Surface& s) override;
};

}  // namespace zuv::widgets
