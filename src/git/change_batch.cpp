// Reading many changes at once: each per-change git run of ReadChange becomes one run
// for the whole list, and the combined diff is cut into its files' sections.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "base/filepath.h"
#include "base/timer.h"
#include "git/repo_internal.h"
#include "git/repository.h"
#include "git/revision.h"
#include "git/runner.h"
#include "git/worktree.h"

namespace zuv::git {

namespace {

// Threads reading working-tree files beside git; each read is a chain of opens that
// refuses links, tens of microseconds a file.
constexpr size_t kReadThreads = 3;
constexpr size_t kReadsPerThread = 256;

// A path as git writes it in a diff header: C-quoted, with the prefix inside the
// quotes, when it holds a control character, a quote, a backslash or a non-ASCII byte.
std::string headerPath(std::string_view prefix, std::string_view path) {
  bool quote = false;
  for (unsigned char c : path) quote = quote || c < 0x20 || c == '"' || c == '\\' || c >= 0x7f;
  if (!quote) return std::string(prefix) + std::string(path);
  std::string out = "\"" + std::string(prefix);
  for (unsigned char c : path) {
    switch (c) {
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\v': out += "\\v"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          out += '\\';
          out += static_cast<char>('0' + (c >> 6));
          out += static_cast<char>('0' + ((c >> 3) & 7));
          out += static_cast<char>('0' + (c & 7));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

std::string headerLine(const scm::Change& c) {
  const std::string& from = c.OldPath.empty() ? c.Path : c.OldPath;
  return "diff --git " + headerPath("a/", from) + " " + headerPath("b/", c.Path);
}

// The sections of a multi-file diff by their header line; a header seen twice is left
// out, so nobody takes a section that may not be theirs.
std::map<std::string, std::string> diffSections(std::string_view diff) {
  std::map<std::string, std::string> out;
  std::set<std::string> twice;
  size_t start = std::string_view::npos;
  auto close = [&](size_t end) {
    if (start == std::string_view::npos) return;
    std::string_view sec = diff.substr(start, end - start);
    std::string head(sec.substr(0, sec.find('\n')));
    if (!out.emplace(head, std::string(sec)).second) twice.insert(head);
  };
  for (size_t i = 0; i < diff.size();) {
    size_t nl = diff.find('\n', i);
    size_t next = nl == std::string_view::npos ? diff.size() : nl + 1;
    if (diff.substr(i, 11) == "diff --git ") {
      close(i);
      start = i;
    }
    i = next;
  }
  close(diff.size());
  for (const auto& h : twice) out.erase(h);
  return out;
}

bool isStaged(const scm::Change& c) { return c.Group == scm::kStaged; }

std::string indexPathOf(const scm::Change& c) {
  return isStaged(c) || c.OldPath.empty() ? c.Path : c.OldPath;
}

std::vector<std::string> diffPathsOf(const scm::Change& c) {
  std::vector<std::string> out;
  if (!c.OldPath.empty() && c.OldPath != c.Path) out.push_back(c.OldPath);
  out.push_back(c.Path);
  return out;
}

}  // namespace

std::vector<base::Result<scm::ChangeDiff>> Repository::ReadChanges(const base::Context& ctx,
                                                                   const std::vector<scm::Change>& changes,
                                                                   scm::ChangeParts parts, uint64_t sideLimit,
                                                                   const scm::SidesHook& early) const {
  const bool patches = parts == scm::ChangeParts::SidesAndPatch;
  std::vector<std::optional<base::Result<scm::ChangeDiff>>> got(changes.size());
  auto finish = [&] {
    std::vector<base::Result<scm::ChangeDiff>> out;
    out.reserve(changes.size());
    for (size_t i = 0; i < changes.size(); ++i) out.push_back(got[i] ? std::move(*got[i]) : ReadChange(ctx, changes[i]));
    return out;
  };
  // One change goes through the batch too: it costs no more runs, and only the batch
  // reads a side no further than the limit.
  if (changes.empty() || ctx.Done()) return finish();

  std::vector<size_t> batch;
  std::vector<std::string> indexPaths, stagedTreePaths;
  std::set<std::string> untrackedPaths;
  bool anyStaged = false;
  for (size_t i = 0; i < changes.size(); ++i) {
    const scm::Change& c = changes[i];
    if (c.Kind == scm::kConflicted) continue;
    if (!isStaged(c) && c.Group != scm::kWorkingTree && !c.Group.empty()) continue;
    batch.push_back(i);
    indexPaths.push_back(indexPathOf(c));
    if (c.Kind == scm::kUntracked) untrackedPaths.insert(indexPathOf(c));
    if (isStaged(c)) {
      anyStaged = true;
      stagedTreePaths.push_back(c.OldPath.empty() ? c.Path : c.OldPath);
    }
  }
  if (batch.empty()) return finish();

  // The working-tree sides need only their paths: helpers read them while git lists the
  // index and streams the blobs, instead of one after another once git is done.
  std::vector<std::optional<base::Result<WorkingTreeFile>>> worktree(batch.size());

  // A tracked path changed in the working tree alone has its sides once its index blob
  // has come and its file was read, whichever is last: they go to the hook then, while
  // git streams the others. The blob is taken from the stream, not copied.
  struct earlySides {
    bool eligible = false;
    bool taken = false;  // the blob came and is here, not in the read's blobs
    std::string blob;
    std::atomic<int> parts{0};  // the blob and the file, one each
  };
  std::vector<earlySides> handing(early && !patches ? batch.size() : 0);
  std::map<std::string, size_t> handingByName;
  if (!handing.empty()) {
    std::map<std::string_view, int> uses;
    for (const auto& path : indexPaths) ++uses[path];
    for (size_t k = 0; k < batch.size(); ++k) {
      const scm::Change& c = changes[batch[k]];
      if (isStaged(c) || c.Kind == scm::kUntracked || uses[indexPaths[k]] != 1) continue;
      handing[k].eligible = true;
      handingByName.emplace(IndexObjectName(indexPaths[k]), k);
    }
  }
  auto handOver = [&](size_t k) {
    const size_t i = batch[k];
    const scm::Change& c = changes[i];
    auto& wt = *worktree[k];
    if (ctx.Done() || !wt.ok()) return;  // as below: read one by one, or the context's end
    scm::ChangeDiff d;
    d.Before = {std::move(handing[k].blob), true};
    if (wt->Exists) {
      d.After = {std::move(wt->Content), true, wt->Cut, wt->Size};
    } else if (c.Kind != scm::kDeleted) {
      return;
    }
    if (early(i, d))
      got[i] = base::Result<scm::ChangeDiff>(scm::ErrSidesTaken());
    else
      got[i] = std::move(d);
  };
  auto arrived = [&](size_t k) {
    if (handing[k].parts.fetch_add(1, std::memory_order_acq_rel) == 1) handOver(k);
  };
  const BlobTaker takeBlob = handing.empty() ? BlobTaker() : BlobTaker([&](const std::string& name, std::string& content) {
    auto it = handingByName.find(name);
    if (it == handingByName.end()) return false;
    handing[it->second].blob = std::move(content);
    handing[it->second].taken = true;
    arrived(it->second);
    return true;
  });

  std::atomic<size_t> nextRead{0};
  const WorkingTreeRoot worktreeRoot(ctx, root_);
  auto readWorktree = [&] {
    WorkingTreeRoot::LastFolder last;
    for (size_t k = nextRead++; k < batch.size(); k = nextRead++) {
      if (ctx.Done()) return;
      const scm::Change& c = changes[batch[k]];
      if (isStaged(c)) continue;
      worktree[k] = worktreeRoot.Read(ctx, c.Path, sideLimit, &last);
      if (!handing.empty() && handing[k].eligible) arrived(k);
    }
  };
  // They start once git's runs have: on few processors they would otherwise hold up
  // those starts, which the whole read waits for.
  base::WorkerGroup readers;
  std::once_flag readersStarted;
  auto startReaders = [&] {
    std::call_once(readersStarted, [&] {
      const size_t helpers = std::min(kReadThreads, batch.size() / kReadsPerThread + 1);
      for (size_t t = 0; t < helpers; ++t) readers.GoOrRun(readWorktree);
    });
  };
  // cat-file names each tracked path's stage-0 blob itself (":0:<path>"), so no ls-files
  // runs before it. ls-files answers for the untracked paths, beside cat-file, and for
  // the names cat-file did not know: not at stage 0 (a conflict), a submodule, a name it
  // cannot be sent.
  std::vector<std::string> names, listed;
  {
    std::set<std::string> seenPaths;
    for (const auto& path : indexPaths) {
      if (!seenPaths.insert(path).second) continue;
      if (untrackedPaths.count(path))
        listed.push_back(path);
      else
        names.push_back(IndexObjectName(path));
    }
  }
  base::Result<std::map<std::string, std::vector<IndexEntry>>> listedEntries =
      std::map<std::string, std::vector<IndexEntry>>{};
  base::WorkerGroup lister;
  if (!listed.empty()) lister.GoOrRun([&] { listedEntries = IndexEntriesOfContext(ctx, root_, listed); });
  auto fallBack = [&] {
    lister.Wait();
    startReaders();
    readers.Wait();
    return finish();
  };

  std::string commit;
  std::map<std::string, TreeEntry> tree;
  bool stagedOK = anyStaged;
  if (anyStaged) {
    // The tree is read first: the readers go beside it.
    startReaders();
    auto id = RevisionIdentityContext(ctx, root_);
    stagedOK = id.ok() && !CheckRevisionArg("commit", *id);
    if (stagedOK) commit = *id;
    if (stagedOK) {
      auto te = TreeEntriesContext(ctx, root_, commit, stagedTreePaths);
      stagedOK = te.ok();
      if (stagedOK) tree = std::move(*te);
    }
  }
  auto treeBlob = [&](const scm::Change& c) -> const std::string* {
    if (!isStaged(c) || !stagedOK) return nullptr;
    auto it = tree.find(c.OldPath.empty() ? c.Path : c.OldPath);
    return it != tree.end() && it->second.Type == "blob" ? &it->second.Object : nullptr;
  };

  std::vector<std::string> objects = names;
  for (size_t i : batch)
    if (const std::string* id = treeBlob(changes[i])) objects.push_back(*id);
  auto read = ReadObjectsContext(ctx, root_, objects, startReaders, sideLimit, takeBlob);
  startReaders();
  lister.Wait();
  if (!read.ok() || !listedEntries.ok()) return fallBack();
  std::vector<std::string> unknown;
  for (const auto& n : names)
    if (!read->Named.count(n)) unknown.push_back(n.substr(3));
  auto unknownEntries = IndexEntriesOfContext(ctx, root_, unknown);
  readers.Wait();
  if (!unknownEntries.ok()) return finish();

  // What the index holds at each path: nothing, or an entry that is batched only when it
  // is a plain stage-0 blob that was read (submodules and conflicts keep the one-by-one
  // read, as does an entry ls-files found that cat-file was not asked for).
  struct indexView {
    bool inIndex = false;
    std::string object;  // the plain blob's id
  };
  std::map<std::string, indexView> index;
  for (const auto& n : names)
    if (auto it = read->Named.find(n); it != read->Named.end())
      index[n.substr(3)] = {true, it->second.Type == "blob" ? it->second.Object : ""};
  auto listedView = [&](const std::vector<std::string>& paths, const std::map<std::string, std::vector<IndexEntry>>& m) {
    for (const auto& path : paths) {
      auto it = m.find(path);
      index[path] = {it != m.end() && !it->second.empty(), ""};
    }
  };
  listedView(listed, *listedEntries);
  listedView(unknown, *unknownEntries);
  std::map<std::string, std::string>& blobs = read->Blobs;
  // The last side to want a blob takes it; the others copy. Thousands of files' contents
  // copied once more is most of a large read's fresh memory.
  std::map<std::string, size_t> wants;
  for (size_t i : batch) {
    if (auto v = index.find(indexPathOf(changes[i])); v != index.end() && !v->second.object.empty())
      ++wants[v->second.object];
    if (const std::string* id = treeBlob(changes[i])) ++wants[*id];
  }
  auto take = [&](std::map<std::string, std::string>::iterator b) -> scm::FileContent {
    scm::FileContent side{{}, true};
    if (auto cut = read->Cut.find(b->first); cut != read->Cut.end()) {
      side.Cut = true;
      side.Size = cut->second;
    }
    size_t& left = wants[b->first];
    if (left > 0) --left;
    side.Content = left == 0 ? std::move(b->second) : b->second;
    return side;
  };

  const std::vector<std::string> common = {"--no-ext-diff", "--no-textconv", "--submodule=short", "-M"};
  auto groupDiff = [&](bool staged) -> std::optional<std::map<std::string, std::string>> {
    std::vector<std::string> paths;
    for (size_t i : batch)
      if (isStaged(changes[i]) == staged && (staged || changes[i].Kind != scm::kUntracked))
        for (auto& p : diffPathsOf(changes[i])) paths.push_back(std::move(p));
    if (paths.empty()) return std::map<std::string, std::string>{};
    std::vector<std::string> options = common;
    if (staged) {
      options.push_back("--cached");
      if (!commit.empty()) options.push_back(commit);
    }
    std::string all;
    for (const auto& chunk : PathChunks(paths)) {
      auto d = DiffPaths(ctx, root_, options, chunk);
      if (!d.ok()) return std::nullopt;
      all += *d;
    }
    return diffSections(all);
  };
  using sectionMap = std::optional<std::map<std::string, std::string>>;
  const sectionMap none = std::map<std::string, std::string>{};
  auto stagedDiff = !stagedOK ? std::nullopt : patches ? groupDiff(true) : none;
  auto workDiff = patches ? groupDiff(false) : none;

  for (size_t k = 0; k < batch.size(); ++k) {
    if (ctx.Done()) break;
    const size_t i = batch[k];
    // Its blob was taken: handed over already, or (the file unread or unusable) the
    // change is read on its own.
    if (!handing.empty() && handing[k].taken) continue;
    const scm::Change& c = changes[i];
    const bool staged = isStaged(c);
    if (staged && (!stagedOK || !stagedDiff)) continue;
    auto view = index.find(indexPathOf(c));
    if (view == index.end()) continue;  // git did not answer for it
    if (view->second.inIndex && view->second.object.empty()) continue;
    scm::FileContent indexSide;
    if (view->second.inIndex) {
      auto b = blobs.find(view->second.object);
      if (b == blobs.end()) continue;
      indexSide = take(b);
    }
    scm::ChangeDiff d;
    if (staged) {
      auto te = tree.find(c.OldPath.empty() ? c.Path : c.OldPath);
      if (te != tree.end()) {
        if (te->second.Type != "blob") continue;
        auto b = blobs.find(te->second.Object);
        if (b == blobs.end()) continue;
        d.Before = take(b);
      }
      d.After = std::move(indexSide);
    } else {
      d.Before = std::move(indexSide);
      if (!worktree[k]) continue;  // the context ended first
      auto& wt = *worktree[k];
      if (!wt.ok()) continue;
      if (wt->Exists) {
        d.After = {std::move(wt->Content), true, wt->Cut, wt->Size};
      } else if (c.Kind != scm::kDeleted) {
        continue;  // the one-by-one read says why
      }
    }
    if (!patches) {
      // The caller diffs the sides itself.
    } else if (!staged && c.Kind == scm::kUntracked) {
      auto p = DiffFileFromEmptyContext(ctx, root_, base::Join(root_, c.Path));
      if (!p.ok()) continue;
      d.Patch = std::move(*p);
    } else {
      const auto& sections = staged ? stagedDiff : workDiff;
      if (!sections) continue;
      auto s = sections->find(headerLine(c));
      if (s == sections->end()) continue;
      d.Patch = s->second;
    }
    got[i] = std::move(d);
  }
  return finish();
}

namespace {

// "added<TAB>removed<TAB>path" records of diff --numstat -z ("-" for a binary side's
// counts); a rename or copy names "<TAB><NUL>old<NUL>new". By the new path.
std::map<std::string, scm::LineCounts> parseNumstatZ(std::string_view out) {
  std::map<std::string, scm::LineCounts> counts;
  auto field = [&]() {
    size_t nul = out.find('\0');
    std::string_view f = out.substr(0, nul);
    out.remove_prefix(nul == std::string_view::npos ? out.size() : nul + 1);
    return f;
  };
  auto number = [](std::string_view s, int64_t& n) {
    n = 0;
    if (s.empty()) return false;
    for (char c : s) {
      if (c < '0' || c > '9' || n > (INT64_MAX - 9) / 10) return false;
      n = n * 10 + (c - '0');
    }
    return true;
  };
  while (!out.empty()) {
    std::string_view rec = field();
    size_t t1 = rec.find('\t');
    size_t t2 = t1 == std::string_view::npos ? t1 : rec.find('\t', t1 + 1);
    if (t2 == std::string_view::npos) continue;
    std::string_view path = rec.substr(t2 + 1);
    if (path.empty()) {
      (void)field();  // the old path
      path = field();
    }
    scm::LineCounts lc;
    const bool a = number(rec.substr(0, t1), lc.Added), r = number(rec.substr(t1 + 1, t2 - t1 - 1), lc.Removed);
    lc.Binary = !a || !r;
    if (lc.Binary) lc.Added = lc.Removed = 0;
    if (!path.empty()) counts[std::string(path)] = lc;
  }
  return counts;
}

}  // namespace

std::vector<base::Result<scm::LineCounts>> Repository::CountLines(const base::Context& ctx,
                                                                  const std::vector<scm::Change>& changes) const {
  std::vector<base::Result<scm::LineCounts>> out(changes.size(), base::Result<scm::LineCounts>(scm::LineCounts{}));
  std::vector<size_t> staged, working;
  for (size_t i = 0; i < changes.size(); ++i) {
    const scm::Change& c = changes[i];
    if (ctx.Done()) {
      out[i] = ctx.Err();
    } else if (!isStaged(c) && c.Kind == scm::kUntracked) {
      base::RunResult r = base::Run(GitCommandContext(
          ctx, {"-C", root_, "diff", "--no-ext-diff", "--no-textconv", "--no-index", "--numstat", "-z", "--",
                "/dev/null", base::Join(root_, c.Path)}));
      const base::ExitError* x = r.Exit();
      if (r.Err && !(x && x->ExitCode == 1)) {
        out[i] = ReadError(ctx, r);
        continue;
      }
      auto counts = parseNumstatZ(r.Output);
      out[i] = counts.size() == 1 ? counts.begin()->second : scm::LineCounts{};
    } else {
      (isStaged(c) ? staged : working).push_back(i);
    }
  }
  auto group = [&](const std::vector<size_t>& which, bool cached) {
    if (which.empty()) return;
    std::vector<std::string> options = {"--numstat", "-z", "-M"};
    if (cached) {
      options.push_back("--cached");
      auto id = RevisionIdentityContext(ctx, root_);
      if (base::Error bad = id.ok() ? CheckRevisionArg("commit", *id) : id.error()) {
        for (size_t i : which) out[i] = bad;
        return;
      }
      if (!id->empty()) options.push_back(*id);
    }
    std::vector<std::string> paths;
    for (size_t i : which)
      for (auto& p : diffPathsOf(changes[i])) paths.push_back(std::move(p));
    std::map<std::string, scm::LineCounts> counts;
    for (const auto& chunk : PathChunks(paths)) {
      auto d = DiffPaths(ctx, root_, options, chunk);
      if (!d.ok()) {
        for (size_t i : which) out[i] = d.error();
        return;
      }
      counts.merge(parseNumstatZ(*d));
    }
    for (size_t i : which)
      if (auto it = counts.find(changes[i].Path); it != counts.end()) out[i] = it->second;
  };
  group(staged, true);
  group(working, false);
  return out;
}

}  // namespace zuv::git
