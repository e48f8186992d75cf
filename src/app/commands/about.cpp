// The About dialog: version, addresses, credits.
#include "app/commands/about.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "app/shell/addresses.h"
#include "app/shell/app.h"
#include "i18n/i18n.h"
#include "term/tcell_screen.h"
#include "widgets/containers.h"
#include "widgets/keyvalue.h"
#include "widgets/labels.h"
#include "widgets/scroll_view.h"

namespace zuv::app {

namespace {

}  // namespace

// Parsing is told not to throw, so malformed text comes back as a discarded value and gives an
// empty list.
std::vector<std::string> creditNames(std::string_view document) {
  auto doc = nlohmann::json::parse(document, nullptr, false);
  std::vector<std::string> out;
  if (doc.is_discarded() || !doc.is_object()) return out;
  for (const char* member : {"contributors", "reporters"}) {
    auto it = doc.find(member);
    // A missing member is skipped, but one of the wrong type voids the whole result, names already
    // collected included: {"contributors":["A"],"reporters":[1]} gives nothing.
    if (it == doc.end()) continue;
    if (!it->is_array()) return {};
    for (const auto& name : *it) {
      if (!name.is_string()) return {};
      out.push_back(name.get<std::string>());
    }
  }
  return out;
}

// A program built without credits.json gets an empty list, and the dialog still opens.
std::vector<std::string> creditNames() {
  const auto* f = base::FindEmbedded(EmbeddedCredits(), "credits.json");
  return f ? creditNames(f->data) : std::vector<std::string>{};
}

// Leaves 20 rows for the rest of the dialog and keeps the box between 3 and 5 rows: a screen of 24
// gives 4, one of 20 gives 3, one of 50 gives 5.
int aboutNamesHeight(int screenHeight) {
  if (screenHeight < 0) return 5;
  return std::clamp(screenHeight - 20, 3, 5);
}

void App::ShowAbout() {
  auto info = widgets::NewKeyValueListWidget({
      {i18n::TextString("about.version"), Version},
      {i18n::TextString("about.website"), kWebsiteURL},
      {i18n::TextString("about.gitHub"), kRepositoryURL},
  });
  info->InvertStyles = true;

  auto divider = std::make_shared<widgets::DividerWidget>();
  divider->Box.MarginTop = 1;

  auto credits = std::make_shared<widgets::ParagraphWidget>(i18n::TextString("about.credits"));
  credits->Box.MarginTop = 1;
  credits->Box.MarginBottom = 1;

  std::string joined;
  for (const auto& n : creditNames()) {
    // The separator goes before each name but the first, so the text neither starts nor ends with
    // a dot.
    if (!joined.empty()) joined += " \u00B7 ";
    joined += n;
  }
  auto names = widgets::NewVStackWidget({std::make_shared<widgets::ParagraphWidget>(joined, widgets::StyleMuted)});
  names->MeasureGrow = true;
  auto box = std::make_shared<widgets::BoxWidget>(widgets::NewScrollViewWidget(names));
  // Without a screen -1 is passed, which gives 5 rows. The names sit in a scroll view because a
  // long list does not fit this fixed height.
  box->FixedHeight = aboutNamesHeight(Screen ? Screen->Size().second : -1);

  auto thanks = std::make_shared<widgets::ParagraphWidget>(i18n::TextString("about.thankYou"));
  thanks->Box.MarginTop = 1;

  ShowClosableDialog(i18n::TextString("about.aboutZUVEditor"), widgets::NewVStackWidget({info, divider, credits, box, thanks}));
}

}  // namespace zuv::app
