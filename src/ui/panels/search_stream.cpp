// The search worker: nothing here touches a panel; everything found goes out through
// the run's Post.
#include <chrono>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "base/exec.h"
#include "base/filepath.h"
#include "base/process.h"
#include "base/timer.h"
#include "core/buffer/utf8.h"
#include "i18n/i18n.h"
#include "search/rg.h"
#include "ui/panels/search_widget.h"

namespace zuv::ui {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPostEvery = std::chrono::milliseconds(100);

// A cancelled search posts nothing.
void postLast(const SearchRun& run, std::vector<SearchFileGroup> groups, std::string error,
              std::vector<SearchSkippedLines> skipped = {}) {
  if (run.Post && !run.Ctx.Done())
    run.Post(SearchBatch{run.Gen, std::move(groups), true, std::move(error), std::move(skipped)});
}

std::vector<SearchFileGroup> searchSources(const SearchRun& run) {
  std::vector<SearchFileGroup> out;
  const SearchOptions opts{run.Options.CaseSensitive, run.Options.UseRegex};
  for (const DiffSearchSource& src : run.Sources) {
    auto hits = FindInLines(src.Lines, run.Options.Query, opts);
    // A pattern error is rg's to report; here it just finds nothing.
    if (!hits || hits->empty()) continue;
    SearchFileGroup g{src.TabName, src.IconPath, src.TabName, {}, true, true};
    for (const FindMatch& h : *hits) {
      std::string_view line;
      if (h.Line >= 0 && h.Line < static_cast<int64_t>(src.Lines.size()))
        line = src.Lines[static_cast<size_t>(h.Line)];
      // Hits count characters; matches carry byte offsets.
      auto start = static_cast<int64_t>(buffer::ByteOffset(line, h.Col));
      auto end = static_cast<int64_t>(buffer::ByteOffset(line, h.Col + h.Len));
      g.Matches.push_back({src.TabName, h.Line + 1, start, end, std::string(line)});
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Where a reported path is: as printed when absolute, else below the first folder.
std::string resolvePath(const std::string& printed, const std::vector<std::string>& dirs) {
  if (printed.empty() || printed.front() == '/' || dirs.empty()) return printed;
  return base::Join(dirs.front(), printed);
}

// Relative to the first folder that holds the path; as printed when none does.
std::string labelFor(const std::string& path, const std::string& printed,
                     const std::vector<std::string>& dirs) {
  for (const std::string& d : dirs) {
    auto rel = base::Rel(d, path);
    if (rel && *rel != ".." && !rel->starts_with("../")) return *rel;
  }
  return printed;
}

void streamFiles(const SearchRun& run, std::vector<SearchFileGroup> groups) {
  auto rg = run.LookPath ? run.LookPath("rg") : base::LookPath("rg");
  if (!rg) {
    // Without rg the in-memory hits are not shown either: the search as a whole failed.
    postLast(run, {}, std::string(i18n::Text("search.ripgrepRgNotFound")));
    return;
  }
  std::vector<std::string> args = search::BaseArgs(run.Options, true);
  args.insert(args.end(), run.WorkDirs.begin(), run.WorkDirs.end());

  std::unordered_map<std::string, size_t> index;
  // Files rg has finished. A folder given inside another is walked twice; its files
  // are counted once, or a replace would rewrite the same span twice.
  std::unordered_set<std::string> finished;
  std::vector<SearchSkippedLines> skipped;
  std::unordered_map<std::string, size_t> skippedIndex;
  auto lastPost = Clock::now();
  bool first = true, dirty = false;
  auto post = [&] {
    if (run.Post && !run.Ctx.Done()) run.Post(SearchBatch{run.Gen, groups, false, {}, skipped});
    lastPost = Clock::now();
  };
  // A minified file's line is one record of megabytes: it is counted, never read, and
  // the search goes on.
  auto onOverlong = [&](std::string_view head) {
    auto printed = search::OverlongRecordPath(head);
    if (!printed) return true;
    std::string path = resolvePath(*printed, run.WorkDirs);
    if (path.empty() || finished.contains(path)) return true;
    auto [it, added] = skippedIndex.try_emplace(path, skipped.size());
    if (added) skipped.push_back({labelFor(path, *printed, run.WorkDirs), 0});
    ++skipped[it->second].Lines;
    dirty = true;
    return true;
  };

  search::RgRun r = search::RunRg(run.Ctx, *rg, std::move(args), [&](std::string_view line) {
    auto msg = search::ParseRgMessage(line);
    if (!msg) return;
    if (msg->Type == "end") {
      finished.insert(resolvePath(msg->Data.Path.Text, run.WorkDirs));
      if (dirty && Clock::now() - lastPost >= kPostEvery) {
        post();
        dirty = false;
      }
      return;
    }
    if (msg->Type != "match") return;
    const std::string& printed = msg->Data.Path.Text;
    std::string path = resolvePath(printed, run.WorkDirs);
    if (path.empty() || finished.contains(path)) return;
    auto [it, added] = index.try_emplace(path, groups.size());
    if (added) groups.push_back({path, path, labelFor(path, printed, run.WorkDirs), {}, true, false});
    search::AppendMatches(msg->Data, path, groups[it->second].Matches);
    if (first) {
      post();
      first = false;
    } else {
      dirty = true;
    }
  }, onOverlong);
  if (r.Start) {
    postLast(run, {}, i18n::Format("search.failed", {{"error", r.Start.message()}}));
    return;
  }
  postLast(run, std::move(groups), rgFailure(r.Wait), std::move(skipped));
}

}  // namespace

std::string rgFailure(const base::Error& err) {
  if (!err) return {};
  if (const auto* exit = err.As<base::ExitError>(); exit && exit->ExitCode == 1) return {};
  return i18n::Format("search.failed", {{"error", err.message()}});
}

std::string skippedLinesNote(const std::vector<SearchSkippedLines>& skipped) {
  int64_t lines = 0;
  for (const auto& s : skipped) lines += s.Lines;
  if (skipped.empty() || lines <= 0) return {};
  if (skipped.size() > 1)
    return i18n::Format("search.linesTooLongInFiles", {{"count", lines}, {"filesCount", skipped.size()}});
  return i18n::Format(lines == 1 ? "search.lineTooLong" : "search.linesTooLong",
                      {{"count", lines}, {"filename", skipped.front().RelPath}});
}

void streamSearch(const SearchRun& run) {
  base::Error panic = base::RunCatching([&] {
    std::vector<SearchFileGroup> groups = searchSources(run);
    if (run.WorkDirs.empty()) {
      postLast(run, std::move(groups), {});
      return;
    }
    streamFiles(run, std::move(groups));
  });
  if (panic) postLast(run, {}, i18n::Format("search.failedWithPanic", {{"r", panic.message()}}));
}

}  // namespace zuv::ui
