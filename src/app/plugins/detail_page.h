// The plugin detail page: an editor tab describing one catalogue entry (or an installed
// plugin presented as one), its install and source buttons, and its read-me fetched
// from the code host's raw-file host and shown as Markdown.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"
#include "plugin/catalogue.h"

namespace zuv::asynctask {
template <class T>
class Task;
}
namespace zuv::widgets {
class ButtonWidget;
class MarkdownWidget;
}  // namespace zuv::widgets

namespace zuv::app {

class App;

inline constexpr std::string_view kPluginDetailPrefix = "plugin-detail:";
inline constexpr std::chrono::milliseconds kReadmeTimeout{10000};
// Read-me bodies are cut here: the page renders the whole text.
inline constexpr size_t kMaxReadmeBytes = size_t{2} << 20;

// One open detail page.
struct pluginDetailState {
  std::shared_ptr<widgets::MarkdownWidget> markdown;
  std::shared_ptr<widgets::ButtonWidget> installBtn;
  std::shared_ptr<asynctask::Task<std::string>> readme;
};

// A read-me answered with another status than 200.
struct readmeFetchError : base::ErrorDetail {
  int Status = 0;
};
// Neither the subfolder nor the repository root has a read-me.
struct readmeMissingError : base::ErrorDetail {
  std::string Repo;
};

// The read-me address of a repository on the code host ("" when the address is not
// one of its repositories) and the web address of the plugin's folder.
std::string repoToRawReadme(std::string_view repo, std::string_view path);
std::string repoFolderURL(std::string_view repo, std::string_view path);

// The read-me text, falling back from the subfolder to the repository root.
base::Result<std::string> fetchPluginReadme(const base::Context& ctx, const std::string& repo,
                                            const std::string& path,
                                            std::chrono::milliseconds timeout = kReadmeTimeout);

// Builds the page, opens or focuses its tab and starts the read-me fetch.
void OpenPluginDetail(App& a, const plugin::RemoteRegistryEntry& entry);
// Pages whose plugin is now registered show a disabled "Installed".
void updatePluginDetailButtons(App& a);
// The page of name (if open) shows an enabled "Install" again.
void resetPluginDetailButton(App& a, const std::string& name);
// For a detail tab's identifier: stops its fetch and forgets the page.
void cleanupPluginDetailTab(App& a, const std::string& id);

// Fills the bridge's detail-button seams and the tab-close hook.
void installDetailPages(App& a);

}  // namespace zuv::app
