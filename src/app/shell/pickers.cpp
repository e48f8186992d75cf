/*
 * Builds the dialogs for choosing a file or a folder: a path field above a column of favourites
 * and places and a listing of the current folder. One state object serves both kinds. Typing,
 * picking a place or activating a folder changes its folder and filter, and the listing is then
 * read from disk again. Confirming passes the field's text to a callback, which for files insists
 * on an existing regular file and for folders only trims the text; both close the dialog before
 * calling the caller back. The functions that build entries and rows need no dialog.
 */
#include "app/shell/pickers.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <utility>

#include "app/shell/app.h"
#include "base/filepath.h"
#include "base/oserror.h"
#include "base/text.h"
#include "i18n/i18n.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "unicode/unicode.h"
#include "widgets/containers.h"
#include "widgets/dialog.h"
#include "widgets/input.h"
#include "workspace/workspace.h"

namespace zuv::app {
namespace {

// One code point at a time; bytes that are not UTF-8 stay as they are.
std::string lower(std::string_view s) {
  std::string out;
  // Only a first guess at the size, since a lower-cased code point may take a different number of
  // bytes.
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

// Follows links, so a link to a folder counts; a path that cannot be examined does not.
bool isDir(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string trimmed(std::string_view s) {
  const char* ws = " \t\r\n\v\f";
  size_t b = s.find_first_not_of(ws);
  // Text of nothing but white space ends here, so the search from the end below always finds a
  // character. For " ab " the bounds are 1 and 2, giving a length of 2.
  if (b == std::string_view::npos) return "";
  return std::string(s.substr(b, s.find_last_not_of(ws) - b + 1));
}

bool hidden(const std::string& name) { return !name.empty() && name[0] == '.'; }

// A folder's entries as one reads them: "." and ".." left out, in byte order of name;
// none when the folder cannot be read.
std::vector<dirent> readEntries(const std::string& dir) {
  std::vector<dirent> out;
  DIR* d = opendir(dir.c_str());
  if (!d) return out;
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    // The entry is copied because the next readdir may overwrite the one it returned.
    if (name != "." && name != "..") out.push_back(*e);
  }
  closedir(d);
  // This order settles later ties: "A" and "a" share a lower-cased key, and the stable sort leaves
  // "A" first.
  std::sort(out.begin(), out.end(), [](const dirent& a, const dirent& b) { return std::string_view(a.d_name) < b.d_name; });
  return out;
}

// The kind of an entry by what it is, or by what a link (or an entry the folder did not
// type) points to: 'd' folder, 'f' regular file, 0 anything else or a broken link.
char kindOf(const std::string& path, unsigned char type) {
  // The type from the folder saves a stat for plain folders and files. Links and untyped entries
  // go on to stat, which follows links.
  if (type == DT_DIR) return 'd';
  if (type == DT_REG) return 'f';
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return 0;
  return S_ISDIR(st.st_mode) ? 'd' : S_ISREG(st.st_mode) ? 'f' : 0;
}

// Stable: folders (when told apart) before files, plain names before hidden ones, then
// by lower-cased name; names equal when lower-cased keep the order read.
template <class E, class IsDir>
void sortEntries(std::vector<E>& entries, const std::vector<std::string>& labels, IsDir isDirAt) {
  // Sorts positions rather than entries, because labels and isDirAt both refer to the original
  // positions. labels[i] must therefore belong to entries[i], and nothing may be moved out of
  // entries until the sort is done.
  std::vector<size_t> order(entries.size());
  std::vector<std::string> keys(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    order[i] = i;
    keys[i] = lower(labels[i]);
  }
  // Folders "src" and ".git" with files "b.txt", "A.txt" and ".env" come out as src, .git, A.txt,
  // b.txt, .env.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (isDirAt(a) != isDirAt(b)) return isDirAt(a);
    if (hidden(labels[a]) != hidden(labels[b])) return hidden(labels[b]);
    return keys[a] < keys[b];
  });
  std::vector<E> sorted;
  sorted.reserve(entries.size());
  for (size_t i : order) sorted.push_back(std::move(entries[i]));
  entries = std::move(sorted);
}

// Keeps entries whose label contains the filter anywhere, whatever the case: "no" matches
// "Notes.txt" and "piano". The ".." row stays under any filter, so the way up is not lost.
template <class E>
std::vector<E> filtered(const std::vector<E>& entries, const std::string& filter) {
  if (filter.empty()) return entries;
  const std::string f = lower(filter);
  std::vector<E> out;
  for (const auto& e : entries)
    if (e.label == ".." || lower(e.label).find(f) != std::string::npos) out.push_back(e);
  return out;
}

// One open picker, owned by its dialog's buttons; the widgets' own callbacks hold it
// weakly so nothing keeps the dialog alive after it closes. The file and folder pickers
// differ only where `files` says.
struct picker {
  App* app = nullptr;
  bool files = false;
  std::shared_ptr<widgets::InputWidget> input;
  std::shared_ptr<widgets::TreeWidget> places, list;
  // dir is absolute once a folder has been accepted; filter is the unfinished name typed after it,
  // and an empty one shows everything.
  std::string dir, filter;

  // Reads the folder afresh on each call. A row's ID carries the full path, which is what
  // activating it works with; the label is only for show.
  void refreshList() {
    std::vector<widgets::TreeNodePtr> rows;
    auto row = [&](std::string id, std::string label) {
      auto n = std::make_shared<widgets::TreeNode>();
      n->ID = std::move(id);
      n->Label = std::move(label);
      rows.push_back(std::move(n));
    };
    if (files)
      for (auto& e : filterFilePickerEntries(filePickerEntries(dir), filter)) row(std::move(e.path), std::move(e.label));
    else
      for (auto& e : filterEntries(folderPickerEntries(dir), filter)) row(std::move(e.dir), std::move(e.label));
    list->SetItems(std::move(rows));
  }

  // A path that is not a folder changes nothing, so the last good listing stays. Entering a new
  // folder drops the filter, which belonged to the old one.
  void setDir(const std::string& x) {
    auto abs = base::Abs(workspace::ExpandPath(x));
    if (!abs || !isDir(*abs)) return;
    dir = *abs;
    filter.clear();
    refreshList();
  }

  void enter(const std::string& x) {
    // Headings and the blank spacer among the places have an empty ID and lead nowhere.
    if (x.empty()) return;
    setDir(x);
    filter.clear();
    // Shows the folder actually in use, which is still the previous one when x could not be
    // entered.
    input->SetText(dir);
  }

  // Splits the typed path into a folder to list and a name to filter by. With "/home/u/no" not
  // being a folder, "/home/u" is listed and filtered by "no"; once the text names a folder, that
  // folder is listed unfiltered. The file picker keeps surrounding spaces, as they can be part of
  // a file name.
  void syncFromInput(const std::string& t) {
    std::string p = workspace::ExpandPath(files ? t : trimmed(t));
    if (p.empty()) return;
    std::string folder = p, f;
    // The folder picker takes a trailing "/" as the folder itself without looking.
    if (!(!files && p.back() == '/') && !isDir(p)) {
      folder = base::Dir(p);
      f = base::Base(p);
    }
    // While the typed parent does not exist the listing stays as it was.
    if (!isDir(folder)) return;
    auto abs = base::Abs(folder);
    if (!abs) return;
    // Avoids reading the folder again when the text leads to what is already shown, as when the
    // field is set to the current folder.
    if (*abs == dir && f == filter) return;
    dir = *abs;
    filter = std::move(f);
    refreshList();
  }
};

// Both callers fill this by position, so the order of the fields matters.
struct pickerSpec {
  bool files = false;
  std::string title, confirm, start;
  std::function<void(const std::string&)> choose;  // given the field's text or a row's path
};

// Builds and shows the dialog; spec.choose decides what choosing does.
void showPicker(App& app, const std::shared_ptr<picker>& p, pickerSpec spec) {
  // The picker owns the widgets and the widgets own their callbacks, so a strong pointer in a
  // callback would form a cycle that is never freed.
  std::weak_ptr<picker> weak = p;
  auto choose = [weak, choose = std::move(spec.choose)](const std::string& text) {
    if (weak.lock() && choose) choose(text);
  };

  widgets::InputConfig ic;
  ic.Prefix = " \u276F ";
  ic.Placeholder = std::string(i18n::Text(spec.files ? "files.filePath" : "files.folderPath"));
  ic.OnChange = [weak](const std::string& t) {
    if (auto s = weak.lock()) s->syncFromInput(t);
  };
  ic.OnSubmit = choose;
  p->input = widgets::NewInputWidget(std::move(ic));

  widgets::TreeConfig pc;
  pc.Indent = -1;
  // Favourites and places are gathered once, when the dialog is built; later changes do not show
  // in an open picker.
  pc.Items = placeNodes(
      [&] {
        std::vector<std::string> favs;
        for (const auto& f : app.favoriteDirs()) favs.push_back(f.abs);
        return favs;
      }(),
      workspace::Places());
  pc.OnCommand = [weak](const std::string& cmd, const widgets::TreeNodePtr& n) {
    if (cmd != "activate" || !n) return;
    if (auto s = weak.lock()) s->enter(n->ID);
  };
  p->places = widgets::NewTreeWidget(std::move(pc));

  widgets::TreeConfig tc;
  tc.Indent = -1;
  tc.EmptyText = std::string(i18n::Text(spec.files ? "files.noFilesOrFolders" : "files.noSubdirectories"));
  // Activating a row in the folder picker only enters it; the choice is made with the field or the
  // confirm button. In the file picker the path is examined again at this moment, so a folder is
  // entered and anything else is offered as the choice.
  tc.OnCommand = [weak, choose](const std::string& cmd, const widgets::TreeNodePtr& n) {
    if (cmd != "activate" || !n) return;
    auto s = weak.lock();
    if (!s) return;
    if (!s->files || isDir(n->ID))
      s->enter(n->ID);
    else
      choose(n->ID);
  };
  p->list = widgets::NewTreeWidget(std::move(tc));

  // Has to wait until the list exists, because setDir fills it. The field then shows the absolute
  // folder rather than the start as given.
  p->setDir(spec.start);
  p->input->SetText(p->dir);

  auto placesBox = std::make_shared<widgets::BoxWidget>(p->places);
  placesBox->FixedWidth = 18;
  placesBox->Box.PaddingRight = 1;
  auto row = widgets::NewHStackWidget({placesBox, p->list});
  row->FixedHeight = 12;
  row->Gap = 1;
  auto content = widgets::NewVStackWidget({p->input, row});
  if (!spec.files) content->Gap = 1;

  App* a = &app;
  auto dlg = widgets::NewDialogWidget(64, app.Borders);
  dlg->Title = spec.title;
  dlg->SetContent(content);
  // The confirm button reads the field when pressed, so it gets the latest text. The cancel
  // button's copy of p looks unused but is what keeps the picker alive once this function returns;
  // without it the weak callbacks would all stop working.
  std::weak_ptr<widgets::InputWidget> in = p->input;
  // The dialog's buttons own the picker.
  dlg->Buttons = {{std::string(i18n::Text("general.cancelButton")), [a, p] { a->DismissDialog(); }},
                  {"&" + spec.confirm, [choose, in] {
                     if (auto i = in.lock()) choose(i->Text());
                   }}};
  dlg->OnDismiss = [a] { a->DismissDialog(); };
  dlg->Build();
  app.ShowDialog(ui::NewWidgetAdapter(dlg));
}

}  // namespace

// The parent row is added apart from the sorted items, so it stays first. At the root there is
// none, since the parent of "/" is "/" itself. A folder that cannot be read gives just the parent
// row.
std::vector<filePickerEntry> filePickerEntries(const std::string& dir) {
  std::vector<filePickerEntry> out;
  std::string parent = base::Dir(dir);
  if (parent != dir) out.push_back({"..", parent, true});
  std::vector<filePickerEntry> items;
  std::vector<std::string> labels;
  for (const dirent& e : readEntries(dir)) {
    std::string path = base::Join(dir, e.d_name);
    char kind = kindOf(path, e.d_type);
    // Skips sockets, devices, FIFOs and broken links before either vector grows, which keeps
    // labels and items in step.
    if (!kind) continue;
    labels.emplace_back(e.d_name);
    items.push_back({labels.back(), std::move(path), kind == 'd'});
  }
  sortEntries(items, labels, [&](size_t i) { return items[i].dir; });
  out.insert(out.end(), std::make_move_iterator(items.begin()), std::make_move_iterator(items.end()));
  return out;
}

std::vector<filePickerEntry> filterFilePickerEntries(const std::vector<filePickerEntry>& entries,
                                                     const std::string& filter) {
  return filtered(entries, filter);
}

// Links to folders are included, and no ".." row is added here.
std::vector<folderPickerEntry> subdirectories(const std::string& dir) {
  std::vector<folderPickerEntry> out;
  std::vector<std::string> labels;
  for (const dirent& e : readEntries(dir)) {
    std::string path = base::Join(dir, e.d_name);
    if (kindOf(path, e.d_type) != 'd') continue;
    labels.emplace_back(e.d_name);
    out.push_back({labels.back(), std::move(path)});
  }
  // Everything is a folder, so a constant answer leaves just the hidden-last and name rules at
  // work.
  sortEntries(out, labels, [](size_t) { return true; });
  return out;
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
  return filtered(entries, filter);
}

// Headings and the spacer get an empty ID, by which the picker knows to ignore them. Without
// favourites their heading and the spacer are left out too.
std::vector<widgets::TreeNodePtr> placeNodes(const std::vector<std::string>& favorites,
                                             const std::vector<workspace::Place>& places) {
  std::vector<widgets::TreeNodePtr> out;
  auto row = [&](std::string id, std::string label, bool heading) {
    auto n = std::make_shared<widgets::TreeNode>();
    n->ID = std::move(id);
    n->Label = std::move(label);
    n->Heading = heading;
    // The spacer is a heading without text and is not muted.
    n->Muted = heading && !n->Label.empty();
    out.push_back(std::move(n));
  };
  if (!favorites.empty()) {
    row("", std::string(i18n::Text("general.favorites")), true);
    for (const std::string& f : favorites) row(f, base::Base(f), false);
    row("", "", true);
  }
  row("", std::string(i18n::Text("general.places")), true);
  for (const workspace::Place& p : places) row(p.Path, p.Name, false);
  return out;
}

void ShowFilePicker(App& app, const std::string& title, const std::string& confirmLabel, const std::string& start,
                    std::function<void(const std::string&)> onChoose) {
  auto p = std::make_shared<picker>();
  p->app = &app;
  p->files = true;
  std::string from = start;
  // With no start given, the active tab's folder is used unless the tab is virtual, then the first
  // workspace folder, and finally the current folder.
  if (from.empty()) {
    auto* tab = app.EditorGroup ? app.EditorGroup->activeTab() : nullptr;
    if (tab && !tab->Virtual)
      from = base::Dir(tab->FilePath);
    else if (!app.Workspace.Folders.empty())
      from = app.Workspace.Folders.front().Path;
  }
  if (from.empty()) from = ".";
  App* a = &app;
  // Each refusal returns before the dialog is dismissed, so the user sees the reason and can
  // correct the path.
  auto choose = [a, onChoose = std::move(onChoose)](const std::string& text) {
    if (text.empty()) return;
    auto abs = base::Abs(workspace::ExpandPath(text));
    if (!abs) {
      a->StatusError(i18n::Format("status.error", {{"error", abs.error().message()}}));
      return;
    }
    struct stat st;
    // Follows links, so a link to a regular file is accepted and *abs remains the path of the
    // link.
    if (stat(abs->c_str(), &st) != 0) {
      a->StatusError(i18n::Format("status.cannotOpenFile",
                                  {{"abs", *abs}, {"error", base::PathError("stat", *abs, errno).message()}}));
      return;
    }
    if (S_ISDIR(st.st_mode)) {
      a->StatusError(i18n::Format("status.cannotOpenFilePathIsADirectory", {{"abs", *abs}}));
      return;
    }
    if (!S_ISREG(st.st_mode)) {
      a->StatusError(i18n::Format("status.cannotOpenFileNotARegularFile", {{"abs", *abs}}));
      return;
    }
    // Dismissed before the callback, so a dialog opened by onChoose is not the one closed here.
    a->DismissDialog();
    if (onChoose) onChoose(*abs);
  };
  showPicker(app, p, {true, title, confirmLabel, from, std::move(choose)});
}

// The chosen text reaches onChoose trimmed but neither expanded nor checked: " ~/src " arrives as
// "~/src", and a folder that does not exist is passed on as well. The callback has to deal with
// both.
void App::ShowFolderPicker(const std::string& title, const std::string& confirmLabel, const std::string& start,
                           std::function<void(const std::string&)> onChoose) {
  auto p = std::make_shared<picker>();
  p->app = this;
  App* a = this;
  auto choose = [a, onChoose = std::move(onChoose)](const std::string& text) {
    std::string t = trimmed(text);
    if (t.empty()) return;
    a->DismissDialog();
    if (onChoose) onChoose(t);
  };
  // Unlike the file picker, this one does not consult the active tab.
  std::string from = !start.empty() ? start : Workspace.Folders.empty() ? std::string() : Workspace.Folders.front().Path;
  showPicker(*this, p, {false, title, confirmLabel, from, std::move(choose)});
}

}  // namespace zuv::app
