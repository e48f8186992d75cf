/*
 * Collects the matches of a query in a given list of files by running rg on one batch of paths at
 * a time. Each run's JSON lines are parsed as they arrive and grouped by cleaned absolute path,
 * then moved into one map. The first failing batch ends the search with its error.
 */
#include "search/find_all.h"

#include <iterator>
#include <utility>

#include "base/exec.h"
#include "base/filepath.h"
#include "base/process.h"
#include "search/rg.h"

namespace zuv::search {

namespace {

std::string absOrSame(const std::string& path) {
  auto abs = base::Abs(path);
  return abs ? std::move(*abs) : path;
}

base::Result<MatchesByPath> scanBatch(const base::Context& ctx, const std::string& rg, const Options& options,
                                      const std::vector<std::string>& batch) {
  std::vector<std::string> args = BaseArgs(options, false);
  // rg prints paths the way it was given them, so absolute arguments come back absolute.
  for (const std::string& p : batch) args.push_back(absOrSame(p));
  MatchesByPath out;
  // No handler for overlong lines is passed, so such a line ends the run and is reported in
  // r.Read.
  RgRun r = RunRg(ctx, rg, std::move(args), [&](std::string_view line) {
    auto msg = ParseRgMessage(line);
    if (!msg || msg->Type != "match") return;
    auto abs = base::Abs(msg->Data.Path.Text);
    if (!abs || msg->Data.Path.Text.empty()) return;
    std::vector<Match> found;
    AppendMatches(msg->Data, base::Clean(*abs), found);
    // A record can yield no usable match; leaving here keeps files with empty lists out of the
    // map.
    if (found.empty()) return;
    auto& list = out[found.front().FilePath];
    list.insert(list.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  });
  if (r.Start) return r.Start;
  // Cancellation is tested before the read and exit errors, so a cancelled run is reported as
  // cancelled and not by how its process ended.
  if (ctx.Done()) return ctx.Err();
  if (r.Read) return r.Read;
  if (r.Wait) {
    // Status 1 is rg's "nothing matched".
    if (const auto* exit = r.Wait.As<base::ExitError>(); exit && exit->ExitCode == 1) return out;
    return r.Wait;
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> BatchPaths(const std::vector<std::string>& paths) {
  std::vector<std::vector<std::string>> out;
  size_t bytes = 0;
  for (const std::string& p : paths) {
    // A batch may reach the limit exactly: paths of 5000 and 3000 bytes share one, and a further
    // byte opens the next.
    if (out.empty() || (!out.back().empty() && bytes + p.size() > kBatchBytes)) {
      out.emplace_back();
      bytes = 0;
    }
    out.back().push_back(p);
    bytes += p.size();
  }
  return out;
}

base::Result<MatchesByPath> FindAllMatches(const base::Context& ctx, const Options& options,
                                           const std::vector<std::string>& paths, const LookPathFn& lookPath) {
  if (ctx.Done()) return ctx.Err();
  if (options.Query.empty() || paths.empty()) return MatchesByPath{};
  auto rg = lookPath ? lookPath("rg") : base::LookPath("rg");
  if (!rg) return rg.error();
  MatchesByPath all;
  for (const auto& batch : BatchPaths(paths)) {
    if (ctx.Done()) return ctx.Err();
    auto found = scanBatch(ctx, *rg, options, batch);
    if (!found) return found.error();
    for (auto& [path, matches] : *found) {
      auto& list = all[path];
      list.insert(list.end(), std::make_move_iterator(matches.begin()), std::make_move_iterator(matches.end()));
    }
  }
  return all;
}

}  // namespace zuv::search
