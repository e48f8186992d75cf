// Replacing what the Search panel found: the preview of one file, the replace in one
// file or, after a confirmation, in every listed file, and the run that rescans the
// files first. Nothing is written over unsaved edits or over a file that changed since
// the search. Everything but the rescan runs on the UI loop.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "search/find_all.h"
#include "ui/pane/search_options.h"

namespace zuv::ui {
struct SearchReplaceRequest;
}

namespace zuv::app {

class App;

// True when the file's lines no longer hold what the matches were found in: a line
// number outside the file, or a line that differs (trailing "\r" aside). A match with
// an empty line text (rg could only give it in base64) is not compared.
bool staleSearchMatches(std::span<const std::string_view> lines, std::span<const search::Match> matches);

// The lines joined with "\n", ending in "\n" when the former content did.
std::string joinReplacedLines(const std::vector<std::string>& lines, std::string_view former);

// Opens "path (diff)" with what the replacement would do to the file as it is now.
void PreviewSearchReplace(App& app, const std::string& path, const std::vector<search::Match>& matches,
                          const std::string& replacement, const ui::SearchOptions& options);

// Replaces in one file, then searches again; the status line says how it went.
void ApplySearchReplace(App& app, const std::string& path, const std::vector<search::Match>& matches,
                        const std::string& replacement, const ui::SearchOptions& options);

// Asks, then replaces in every file of the map. With stillCurrent, Replace All does
// nothing once it says no, and Cancel abandons the pending replace.
void confirmSearchReplaceAll(App& app, const search::MatchesByPath& byPath, const std::string& replacement,
                             const ui::SearchOptions& options, std::function<bool()> stillCurrent);

// The panel's replace request: rescans its files in the background, then replaces in
// one file at once or asks for all files. Any earlier run is cancelled first.
void startSearchReplace(App& app, ui::SearchReplaceRequest request);

// Ends the running replace: its dialog, its scan, the panel's pending mark.
void cancelSearchReplace(App& app);

}  // namespace zuv::app
