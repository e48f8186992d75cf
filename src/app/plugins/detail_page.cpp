/*
 * Builds the tab that describes one catalogue plugin: a header with source and install buttons,
 * metadata, notices and a README loaded by a task. Opening a page records its state under the
 * plugin's name in the bridge state, and install clicks, button updates and tab cleanup find the
 * page through that map. The README is looked for in the plugin's folder and then at the
 * repository root, with typed error details telling a missing README from a failed download.
 * Reopening a page first drops the old entry and its task. The callback holds its view weakly, so
 * a late reply does nothing once the view is gone.
 */
#include "app/plugins/detail_page.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "app/plugins/bridge.h"
#include "app/plugins/plugins_panel.h"
#include "app/shell/addresses.h"
#include "app/shell/app.h"
#include "app/shell/openurl.h"
#include "asynctask/task.h"
#include "i18n/i18n.h"
#include "net/client.h"
#include "plugin/manager.h"
#include "plugin/plugin.h"
#include "ui/group/editor_group.h"
#include "ui/workbench/root.h"
#include "ui/workbench/tree_widget_adapter.h"
#include "widgets/button.h"
#include "widgets/containers.h"
#include "widgets/labels.h"
#include "widgets/markdown_view.h"
#include "widgets/scroll_view.h"
#include "widgets/tabs.h"

namespace zuv::app {
namespace {

constexpr term::Style kStyleBold = 75;

// The hosts that repository addresses are matched against and README files are fetched from. The
// defaults use https; plain http comes in only through codeHosts in a build with
// ZUV_TEST_ENDPOINTS.
struct CodeHosts {
  std::string web = kCodeHost;
  std::string raw = kRawHost;
  std::string rawScheme = "https://";
  bool plainWeb = false;  // the test web host is also reached over http
};

// Reads the environment on each call, so a test can change the hosts between fetches. An unset or
// empty variable keeps the default.
CodeHosts codeHosts() {
  CodeHosts h;
#ifdef ZUV_TEST_ENDPOINTS
  if (const char* w = std::getenv("ZUV_TEST_WEB_HOST"); w && *w) {
    h.web = w;
    h.plainWeb = true;
  }
  if (const char* r = std::getenv("ZUV_TEST_RAW_HOST"); r && *r) {
    h.raw = r;
    h.rawScheme = "http://";
  }
#endif
  return h;
}

// One trailing "/", then one trailing ".git".
std::string_view trimRepo(std::string_view repo) {
  // The order matters: "name.git/" first loses the slash and then ".git", leaving "name". The
  // result is a view into the argument, which must outlive it.
  if (repo.ends_with('/')) repo.remove_suffix(1);
  if (repo.ends_with(".git")) repo.remove_suffix(4);
  return repo;
}

base::Result<std::string> fetchRawReadme(const base::Context& ctx, const std::string& url,
                                         std::chrono::milliseconds timeout) {
  net::Request req;
  req.URL = url;
  req.Ctx = ctx;
  req.Timeout = timeout;
  // Allows one byte more than is accepted, so that an oversized body can be recognised by the size
  // check below.
  req.MaxBody = kMaxReadmeBytes + 1;
  // Every hop stays on https, as the catalogue's; only the test build's plain raw host
  // is also followed over http.
  const CodeHosts h = codeHosts();
  req.CheckRedirect = net::HTTPSRedirectsOnly(h.rawScheme == "http://" ? h.raw : std::string());
  auto r = net::Do(req);
  if (!r.ok()) return base::Error::Wrap("fetch readme", r.error());
  if (r->Status != 200) {
    // The status travels as a typed detail, so notFound can test for 404 without parsing the
    // message.
    auto d = std::make_shared<readmeFetchError>();
    d->Status = r->Status;
    return base::Error::WithDetail(fmt::format("readme returned status {}", r->Status), d);
  }
  if (r->Body.size() > kMaxReadmeBytes)
    return base::Error::Wrap("read readme", base::Errorf("readme larger than {} bytes", kMaxReadmeBytes));
  return std::move(r->Body);
}

base::Error missingReadme(const std::string& repo) {
  auto d = std::make_shared<readmeMissingError>();
  d->Repo = repo;
  return base::Error::WithDetail(fmt::format("no README found for repository {}", repo), d);
}

// Only a 404 counts as missing. Network failures carry no status detail, and other statuses are
// real errors the user should see.
bool notFound(const base::Error& err) {
  const auto* d = err.As<readmeFetchError>();
  return d && d->Status == 404;
}

// Only web addresses reach the desktop opener: a catalogue is downloaded data.
void openSource(App& a, const std::string& url) {
  if (url.starts_with("https://")) {
    OpenURL(url);
    return;
  }
  a.statusMessage(i18n::Format("plugins.notOpeningAddress", {{"url", url}}), view::NotifyInfo);
}

std::shared_ptr<widgets::LabelWidget> label(std::string text, term::Style style) {
  widgets::LabelConfig c;
  c.Text = std::move(text);
  c.Style = style;
  return widgets::NewLabelWidget(c);
}

// The separator depends on whether any text has been written yet, so an empty first item leaves no
// leading separator: "" and "a" give just "a".
std::string join(const std::vector<std::string>& items, std::string_view sep) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += sep;
    out += i;
  }
  return out;
}

// "Title (.a, .b)" for each file handler of a loaded plugin; empty without any.
std::string handlesLine(const std::shared_ptr<plugin::Plugin>& p) {
  // File handlers are taken only from a loaded plugin; an empty result lets the page leave out the
  // line.
  if (!p || !p->Loaded() || p->FileHandlers.empty()) return "";
  std::vector<std::string> items;
  for (const auto& h : p->FileHandlers) {
    std::string item = h.Title;
    if (!h.Extensions.empty()) {
      std::vector<std::string> exts;
      for (const auto& e : h.Extensions) exts.push_back("." + e);
      item += " (" + join(exts, ", ") + ")";
    }
    items.push_back(std::move(item));
  }
  return i18n::Format("plugins.handles", {{"items", join(items, ", ")}});
}

// Marks the button as finished and unclickable; resetPluginDetailButton is the way back.
void showInstalled(widgets::ButtonWidget& b) {
  b.SetLabel(i18n::TextString("plugins.installed"));
  b.Disabled = true;
}

}  // namespace

// Turns a repository address into that of its README on the raw host, assuming the branch main.
// For owner/name.git on the web host and path sub, the part after the raw host is
// owner/name/main/sub/README.md. An address on another host gives an empty string, which
// fetchPluginReadme reports as unsupported.
std::string repoToRawReadme(std::string_view repo, std::string_view path) {
  CodeHosts h = codeHosts();
  std::string_view s = trimRepo(repo);
  std::string secure = "https://" + h.web + "/";
  std::string plain = "http://" + h.web + "/";
  // The slash after the host is part of the prefix, so a longer host name that merely begins the
  // same way does not match.
  if (s.starts_with(secure)) {
    s.remove_prefix(secure.size());
  } else if (h.plainWeb && s.starts_with(plain)) {
    s.remove_prefix(plain.size());
  } else {
    return "";
  }
  std::string out = h.rawScheme + h.raw + "/" + std::string(s) + "/main/";
  if (!path.empty()) out += std::string(path) + "/";
  return out + "README.md";
}

// Does not check the host or the scheme; openSource decides whether the result may be opened.
std::string repoFolderURL(std::string_view repo, std::string_view path) {
  std::string out(trimRepo(repo));
  if (!path.empty()) out += "/tree/main/" + std::string(path);
  return out;
}

// Tries the plugin's own folder first and falls back to the repository root only after a 404. Any
// other failure is returned at once. With an empty path the first address already is the root, so
// no second request is made. The timeout applies to each request separately, so two requests may
// take up to twice as long.
base::Result<std::string> fetchPluginReadme(const base::Context& ctx, const std::string& repo,
                                            const std::string& path, std::chrono::milliseconds timeout) {
  std::string url = repoToRawReadme(repo, path);
  if (url.empty()) return base::Error::New("unsupported repository URL");
  auto r = fetchRawReadme(ctx, url, timeout);
  if (r.ok() || !notFound(r.error())) return r;
  if (path.empty()) return missingReadme(repo);
  std::string root = repoToRawReadme(repo, "");
  if (root.empty() || root == url) return missingReadme(repo);
  auto second = fetchRawReadme(ctx, root, timeout);
  if (!second.ok() && notFound(second.error())) return missingReadme(repo);
  return second;
}

void OpenPluginDetail(App& a, const plugin::RemoteRegistryEntry& entry) {
  App* ap = &a;
  auto& st = bridgeState(a);
  // The click handlers below outlive this call, so they work from copies and not from the caller's
  // entry.
  const plugin::RemoteRegistryEntry e = entry;
  auto state = std::make_shared<pluginDetailState>();

  state->markdown = widgets::NewMarkdownWidget();
  state->markdown->Box.PaddingLeft = state->markdown->Box.PaddingRight = 1;
  state->markdown->MaxWidth = a.Settings.Markdown.WrapWidth;
  if (a.Root) state->markdown->SetControlModifiers(a.Root->ControlModifiers);
  // Placeholder text that stays until the README task reports success or failure.
  state->markdown->SetContent(i18n::TextString("plugins.loadingREADME"));

  // True only when there is a plugin manager, which is why the handler line further down uses the
  // manager without testing it again.
  bool installed = a.PluginManager && a.PluginManager->Registry().Find(e.Name);
  widgets::ButtonConfig ic;
  ic.Label = i18n::TextString("general.install");
  // Looks the page up by name instead of capturing its state, which would make the state own the
  // button and the button own the state. The lookup comes after OnInstall, so a page that was
  // closed or replaced meanwhile is handled too.
  ic.OnClick = [ap, e] {
    auto& s = bridgeState(*ap);
    if (!s.pluginsPanel || !s.pluginsPanel->OnInstall) return;
    s.pluginsPanel->OnInstall(e.Repo, e.Path, e.Name);
    auto it = s.pluginDetailWidgets.find(e.Name);
    if (it == s.pluginDetailWidgets.end()) return;
    it->second->installBtn->SetLabel(i18n::TextString("plugins.installing"));
    it->second->installBtn->Disabled = true;
  };
  state->installBtn = widgets::NewButtonWidget(std::move(ic));
  if (installed) showInstalled(*state->installBtn);

  widgets::ButtonConfig sc;
  sc.Label = i18n::TextString("plugins.source");
  sc.OnClick = [ap, repo = e.Repo, path = e.Path] { openSource(*ap, repoFolderURL(repo, path)); };
  auto sourceBtn = widgets::NewButtonWidget(std::move(sc));

  auto header = widgets::NewHStackWidget({label(e.Title(), kStyleBold), sourceBtn, state->installBtn});
  header->FixedHeight = 1;
  header->Gap = 1;

  std::vector<std::string> meta;
  if (e.Featured) meta.push_back(i18n::TextString("plugins.featured"));
  if (!e.Version.empty()) meta.push_back("v" + e.Version);
  if (!e.Author.empty()) meta.push_back(e.Author);

  std::vector<widgets::WidgetPtr> items{header, label(join(meta, " · "), widgets::StyleMuted),
                                        std::make_shared<widgets::ParagraphWidget>(e.Description)};
  if (!e.Tags.empty()) items.push_back(label(join(e.Tags, " · "), widgets::StyleMuted));
  // An empty catalogue for the maintenance check when there is no plugins panel to ask.
  static const std::vector<plugin::RemoteRegistryEntry> kNone;
  if (!plugin::IsMaintained(e.Repo, st.pluginsPanel ? st.pluginsPanel->Available() : kNone))
    items.push_back(
        std::make_shared<widgets::ParagraphWidget>(i18n::TextString("plugins.communityNotice"), widgets::StyleWarning));
  if (installed) {
    std::string handles = handlesLine(a.PluginManager->FindPlugin(e.Name));
    if (!handles.empty()) items.push_back(label(handles, widgets::StyleMuted));
  }
  auto top = widgets::NewVStackWidget(std::move(items));
  top->Box.PaddingLeft = top->Box.PaddingRight = 1;
  auto scroll = widgets::NewScrollViewWidget(state->markdown);
  // The view and its scroll container need each other: the container is built around the view, so
  // the link back can only be set afterwards.
  state->markdown->SetScrollParent(scroll);
  auto page = widgets::NewVStackWidget({top, std::make_shared<widgets::DividerWidget>(), scroll});

  std::string id = std::string(kPluginDetailPrefix) + e.Name;
  // Must come before the new state is stored under the same name, or the previous page's task
  // could no longer be found and released.
  cleanupPluginDetailTab(a, id);
  if (a.EditorGroup) a.EditorGroup->OpenPluginTab(id, e.Title(), ui::NewWidgetAdapter(page));

  state->readme = NewTask<std::string>(a, {});
  // Stored before the task is scheduled, so cleanup can find and release it from the moment it
  // runs.
  st.pluginDetailWidgets[e.Name] = state;
  // Weak, so that the pending callback does not keep a closed page's view alive.
  std::weak_ptr<widgets::MarkdownWidget> md = state->markdown;
  state->readme->Schedule(
      [repo = e.Repo, path = e.Path](const base::Context& ctx) { return fetchPluginReadme(ctx, repo, path); },
      [md, repo = e.Repo](std::string text, base::Error err) {
        auto view = md.lock();
        if (!view) return;
        // Three outcomes: the README text, a note naming the repository when no README exists, or
        // the error message for any other failure.
        if (!err) {
          view->SetContent(text);
        } else if (err.As<readmeMissingError>()) {
          view->SetContent(i18n::Format("plugins.noDocumentation", {{"repoURL", repo}}));
        } else {
          view->SetContent(i18n::Format("plugins.couldNotLoadREADME", {{"error", err.message()}}));
        }
      });
}

// Only ever switches buttons to installed; a plugin that is no longer registered keeps its button
// until resetPluginDetailButton is called for it.
void updatePluginDetailButtons(App& a) {
  if (!a.PluginManager) return;
  for (auto& [name, page] : bridgeState(a).pluginDetailWidgets)
    if (a.PluginManager->Registry().Find(name)) showInstalled(*page->installBtn);
}

// Makes the install button usable again, for example after a click left it disabled and showing
// that an install is under way. Does nothing when no page is open for that name.
void resetPluginDetailButton(App& a, const std::string& name) {
  auto& pages = bridgeState(a).pluginDetailWidgets;
  auto it = pages.find(name);
  if (it == pages.end()) return;
  auto& b = *it->second->installBtn;
  b.SetLabel(i18n::TextString("general.install"));
  b.Disabled = false;
}

void cleanupPluginDetailTab(App& a, const std::string& id) {
  // Ids of other kinds of tabs are ignored, so this can be called with any tab id.
  if (!id.starts_with(kPluginDetailPrefix)) return;
  auto& pages = bridgeState(a).pluginDetailWidgets;
  auto it = pages.find(id.substr(kPluginDetailPrefix.size()));
  if (it == pages.end()) return;
  // Holds the state across the erase, because the map may have the last reference and the task
  // inside is still needed for the release below.
  auto page = it->second;
  pages.erase(it);
  a.releaseTask(page->readme);
}

// Connects the page functions to the bridge state and the app's hooks, so callers reach them
// without depending on this code. The lambdas keep a plain pointer to the app, which must outlive
// them.
void installDetailPages(App& a) {
  App* ap = &a;
  auto& st = bridgeState(a);
  st.updatePluginDetailButtons = [ap] { updatePluginDetailButtons(*ap); };
  st.resetPluginDetailButton = [ap](const std::string& name) { resetPluginDetailButton(*ap, name); };
  a.hooks.cleanupPluginDetailTab = [ap](const std::string& id) { cleanupPluginDetailTab(*ap, id); };
}

}  // namespace zuv::app
