#include "app/shell/pickers.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <utility>

#include "app/shell/app.h"
#include "base/filepath.h"
#include "base/text.h"
#include "i18n/i18n.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "unicode/unicode.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"
#include "widgets/input.h"
#include "widgets/tree.h"
#include "workspace/workspace.h"

#include <dirent.h>

namespace zuv::app {
namespace {

// One code point at a time; bytes that are not UTF-8 stay as they are.
std::string lower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    int len = 1;
    int32_t r = base::DecodeRune(s, i, &len);
    if (r < 0)
      out.push_back(s[i]);
    else
      base::AppendRune(out, static_cast<int32_t>(unicode::ToLower(static_cast<char32_t>(r))));
    i += static_cast<size_t>(len);
  }
  return out;
}

bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string trimmed(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

// The picker's state, owned by its dialog's callbacks; the widgets' own callbacks hold
// it weakly so nothing keeps the dialog alive after it closes.
struct folderPicker {
  App* app = nullptr;
  std::shared_ptr<widgets::InputWidget> input;
  std::shared_ptr<widgets::TreeWidget> list;
  std::string dir, filter;

  void refreshList() {
    std::vector<widgets::TreeNodePtr> rows;
    for (auto& e : filterEntries(folderPickerEntries(dir), filter)) {
      auto n = std::make_shared<widgets::TreeNode>();
      n->ID = std::move(e.dir);
      n->Label = std::move(e.label);
      rows.push_back(std::move(n));
    }
    list->SetItems(std::move(rows));
  }

  void setDir(const std::string& x) {
    auto abs = base::Abs(workspace::ExpandPath(x));
    if (!abs || !isDir(*abs)) return;
    dir = *abs;
    filter.clear();
    refreshList();
  }

  void enter(const std::string& x) {
    if (x.empty()) return;
    setDir(x);
    filter.clear();
    input->SetText(dir);
  }

  void syncFromInput(const std::string& t) {
    std::string p = workspace::ExpandPath(trimmed(t));
    if (p.empty()) return;
    std::string folder = p, f;
    if (p.back() != '/' && !isDir(p)) {
      folder = base::Dir(p);
      f = base::Base(p);
    }
    if (!isDir(folder)) return;
    auto abs = base::Abs(folder);
    if (!abs) return;
    if (*abs == dir && f == filter) return;
    dir = *abs;
    filter = std::move(f);
    refreshList();
  }
};

}  // namespace

std::vector<folderPickerEntry> subdirectories(const std::string& dir) {
  std::vector<folderPickerEntry> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = base::Join(dir, name);
    struct stat st;
    // A link counts by what it points to; anything unreadable is left out.
    if (stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    out.push_back({std::move(name), std::move(path)});
  }
  closedir(d);
  std::vector<std::pair<std::string, size_t>> keys;
  for (size_t i = 0; i < out.size(); i++) keys.emplace_back(lower(out[i].label), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    bool ha = out[a.second].label[0] == '.', hb = out[b.second].label[0] == '.';
    if (ha != hb) return hb;
    return a.first < b.first;
  });
  std::vector<folderPickerEntry> sorted;
  sorted.reserve(out.size());
  for (const auto& k : keys) sorted.push_back(std::move(out[k.second]));
  return sorted;
}

std::vector<folderPickerEntry> folderPickerEntries(const std::string& dir) {
  std::vector<folderPickerEntry> out;
  std::string parent = base::Dir(dir);
  if (parent != dir) out.push_back({"..", parent});
  auto subs = subdirectories(dir);
  out.insert(out.end(), std::make_move_iterator(subs.begin()), std::make_move_iterator(subs.end()));
  return out;
}

std::vector<folderPickerEntry> filterEntries(const std::vector<folderPickerEntry>& entries,
                                             const std::string& filter) {
  if (filter.empty()) return entries;
  const std::string f = lower(filter);
  std::vector<folderPickerEntry> out;
  for (const auto& e : entries)
    if (e.label == ".." || lower(e.label).find(f) != std::string::npos) out.push_back(e);
  return out;
}

void App::ShowFolderPicker(const std::string& title, const std::string& confirmLabel, const std::string& start,
                           std::function<void(const std::string&)> onChoose) {
  auto p = std::make_shared<folderPicker>();
  p->app = this;
  std::weak_ptr<folderPicker> weak = p;

  App* a = this;
  auto choose = [a, weak, onChoose = std::move(onChoose)](const std::string& text) {
    std::string t = trimmed(text);
    if (t.empty() || !weak.lock()) return;
    a->DismissDialog();
    if (onChoose) onChoose(t);
  };

  widgets::InputConfig ic;
  ic.Prefix = " \u276F ";
  ic.Placeholder = std::string(i18n::Text("files.folderPath"));
  ic.OnChange = [weak](const std::string& t) {
    if (auto s = weak.lock()) s->syncFromInput(t);
  };
  ic.OnSubmit = choose;
  p->input = widgets::NewInputWidget(std::move(ic));

  widgets::TreeConfig tc;
  tc.Indent = -1;
  tc.EmptyText = std::string(i18n::Text("files.noSubdirectories"));
  tc.OnCommand = [weak](const std::string& cmd, const widgets::TreeNodePtr& n) {
    if (cmd != "activate" || !n) return;
    if (auto s = weak.lock()) s->enter(n->ID);
  };
  p->list = widgets::NewTreeWidget(std::move(tc));

  p->setDir(!start.empty() ? start : Workspace.Folders.empty() ? std::string() : Workspace.Folders.front().Path);
  p->input->SetText(p->dir);

  // The row of places beside the list joins it with the standard places.
  auto row = widgets::NewHStackWidget({p->list});
  row->FixedHeight = 12;
  auto content = widgets::NewVStackWidget({p->input, row});
  content->Gap = 1;

  auto dlg = widgets::NewDialogWidget(64, Borders);
  dlg->Title = title;
  dlg->SetContent(content);
  std::weak_ptr<widgets::InputWidget> in = p->input;
  // The dialog's buttons own the picker.
  dlg->Buttons = {{std::string(i18n::Text("general.cancelButton")), [a, p] { a->DismissDialog(); }},
                  {"&" + confirmLabel, [choose, in] {
                     if (auto i = in.lock()) choose(i->Text());
                   }}};
  dlg->OnDismiss = [a] { a->DismissDialog(); };
  dlg->Build();
  ShowDialog(ui::NewWidgetAdapter(dlg));
}

}  // namespace zuv::app
