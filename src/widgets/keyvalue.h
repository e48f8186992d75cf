// Read-only two-column lists: right-aligned keys and their values; the wrapping
// variant breaks values at the available width and measures itself for a width.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "widgets/base_widget.h"

namespace zuv::widgets {

struct KeyValueEntry {
  std::string Key{};
  std::string Value{};
};

inline constexpr term::Style StyleDialogItem = 6;

class KeyValueListWidget : public BaseWidget, public ScrollableWidget {
 public:
  std::vector<KeyValueEntry> Entries{};
  // Swaps the key and value styles.
  bool InvertStyles = false;

  explicit KeyValueListWidget(std::vector<KeyValueEntry> entries, bool wrap = false)
      : Entries(std::move(entries)), wrap(wrap) {}
  int64_t Height() override;
  int64_t Width() override { return 0; }
  ContentSize ScrollSize() override;
  // Outer width at which no value needs breaking, box included.
  int64_t NaturalWidth() const;
  EventResult HandleEvent(const tui::Event&) override { return EventNotHandled; }
  void Render(Surface& s) override;

  int64_t keyColWidth() const;
  int64_t unwrappedWidth() const;
  int64_t layoutKeyColW(int64_t w) const;
  int64_t rowCount(int64_t w) const;

 private:
  // Rows of one value for inner width w; a line break in the value starts a new row only when
  // wrapping.
  std::vector<std::string> valueRows(const KeyValueEntry& e, int64_t w) const;
  bool wrap;
  // Inner width of the last Render that had room, 0 before that. Changing Entries needs no reset,
  // since the rows are counted anew on each call.
  int64_t lastW = 0;
};

// Adds measuring by width to a list by forwarding everything else to it. Rectangle, box and last
// width live in List, so a caller holding the same list shares that state. List must not be null,
// because the methods use it unchecked.
class WrappingKeyValueListWidget : public Widget,
                                   public ScrollableWidget,
                                   public WidthSizer,
                                   public HeightForWidther {
 public:
  std::shared_ptr<KeyValueListWidget> List{};

  explicit WrappingKeyValueListWidget(std::shared_ptr<KeyValueListWidget> list) : List(std::move(list)) {}
  Rect GetRect() const override { return List->GetRect(); }
  EventResult HandleEvent(const tui::Event& ev) override { return List->HandleEvent(ev); }
  int64_t Height() override { return List->Height(); }
  void Render(Surface& s) override { List->Render(s); }
  void SetBoxModel(const BoxModel& box) override { List->SetBoxModel(box); }
  void SetRect(Rect r) override { List->SetRect(r); }
  int64_t Width() override { return List->Width(); }
  ContentSize ScrollSize() override { return List->ScrollSize(); }
  // Expects the outer width: with a border on each side, 40 is measured at 38 and two rows are
  // added.
  int64_t HeightForWidth(int64_t width) override;
  int64_t HeightAtWidth(int64_t width) override { return HeightForWidth(width); }
};

std::shared_ptr<KeyValueListWidget> NewKeyValueListWidget(std::vector<KeyValueEntry> entries);
std::shared_ptr<WrappingKeyValueListWidget> NewWrappingKeyValueListWidget(std::vector<KeyValueEntry> entries);

}  // namespace zuv::widgets
