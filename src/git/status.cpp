#include "git/status.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <mutex>
#include <set>

#include "base/exec.h"
#include "base/filepath.h"
#include "base/text.h"
#include "base/timer.h"
#include "git/repository.h"
#include "git/revision.h"
#include "git/runner.h"
#include "scm/scm.h"

namespace zuv::git {

namespace {

std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

bool ParseInt(std::string_view s, int& out) {
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && p == s.data() + s.size();
}

std::vector<std::string_view> Fields(std::string_view s) {
  std::vector<std::string_view> f;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    size_t j = i;
    while (j < s.size() && !(s[j] == ' ' || s[j] == '\t' || s[j] == '\n' || s[j] == '\r')) ++j;
    if (j > i) f.push_back(s.substr(i, j - i));
    i = j;
  }
  return f;
}

}  // namespace

namespace {

// Each record of "status --porcelain=v1 -z" output as fn(x, y, path, old); malformed
// records are skipped.
template <class F>
void forEachStatusRecord(std::string_view rest, F&& fn) {
  while (!rest.empty()) {
    size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    std::string_view rec = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
    if (rec.size() < 3 || rec[2] != ' ') continue;
    char x = rec[0], y = rec[1];
    std::string_view path = rec.substr(3);
    std::string_view old;
    bool renamed = x == 'R' || x == 'C' || y == 'R' || y == 'C';
    if (renamed) {
      size_t n2 = rest.find('\0');
      if (n2 == std::string_view::npos) break;
      old = rest.substr(0, n2);
      rest.remove_prefix(n2 + 1);
    }
    if (path.empty() || (renamed && old.empty())) continue;
    fn(x, y, path, old);
  }
}

// An upper bound of the records: a scan of 20,000 files would otherwise regrow its list.
size_t recordsAtMost(std::string_view out) { return 2 * static_cast<size_t>(std::count(out.begin(), out.end(), '\0')); }

// Made in place: a scan of 20,000 changes spent more in moving and copying each change's
// strings than in reading the records.
void addChange(std::vector<scm::Change>& out, char letter, std::string_view path, std::string_view old,
               bool staged) {
  scm::Change& c = out.emplace_back();
  c.Kind = KindForLetter(letter);
  c.Group = staged ? scm::kStaged : scm::kWorkingTree;
  if (c.Kind == scm::kConflicted || c.Kind == scm::kUnknown) c.Detail.assign(1, letter);
  c.Path.assign(path);
  c.OldPath.assign(old);
}

}  // namespace

std::vector<FileStatus> ParseStatusPorcelainZ(std::string_view rest) {
  std::vector<FileStatus> out;
  out.reserve(recordsAtMost(rest));
  forEachStatusRecord(rest, [&](char x, char y, std::string_view path, std::string_view old) {
    if (x != ' ' && x != '?') out.push_back({std::string(1, x), std::string(path), std::string(old), true});
    if (y != ' ') out.push_back({std::string(1, y), std::string(path), std::string(old), false});
  });
  return out;
}

std::vector<scm::Change> ParseStatusChangesZ(std::string_view rest) {
  std::vector<scm::Change> out;
  out.reserve(recordsAtMost(rest));
  forEachStatusRecord(rest, [&](char x, char y, std::string_view path, std::string_view old) {
    if (x != ' ' && x != '?') addChange(out, x, path, old, true);
    if (y != ' ') addChange(out, y, path, old, false);
  });
  return out;
}

namespace {

std::vector<std::string> statusArgs(const std::string& dir) {
  return {"-C", dir, "status", "--porcelain=v1", "-z", "--untracked-files=all",
          // A dirty submodule is asked with a status of its own, which would obey the
          // submodule's configuration.
          "--ignore-submodules=dirty"};
}

base::Result<std::vector<FileStatus>> statusOf(const base::RunResult& r) {
  if (r.Err) return r.Err;
  return ParseStatusPorcelainZ(r.Output);
}

base::Result<std::vector<scm::Change>> changesOf(const base::RunResult& r) {
  if (r.Err) return r.Err;
  return ParseStatusChangesZ(r.Output);
}

// A status read never writes the index back: it would take the index's lock from the
// user's own git, and each write is a change the repository's watch must answer.
base::Command withoutIndexWrite(base::Command c) {
  c.EnvAdd.push_back("GIT_OPTIONAL_LOCKS=0");
  return c;
}

}  // namespace

base::Result<std::vector<FileStatus>> StatusFilesContext(const base::Context& ctx, const std::string& dir) {
  return statusOf(base::Run(withoutIndexWrite(GitCommandContext(ctx, statusArgs(dir)))));
}

base::Result<std::vector<FileStatus>> StatusFilesWithConfigContext(const base::Context& ctx, const std::string& dir,
                                                                   const base::Result<std::vector<ConfigEntry>>& config) {
  return statusOf(base::Run(withoutIndexWrite(GitCommandWithConfig(ctx, config, statusArgs(dir)))));
}

base::Result<std::vector<scm::Change>> StatusChangesContext(const base::Context& ctx, const std::string& dir) {
  return changesOf(base::Run(withoutIndexWrite(GitCommandContext(ctx, statusArgs(dir)))));
}

base::Result<std::vector<scm::Change>> StatusChangesWithConfigContext(
    const base::Context& ctx, const std::string& dir, const base::Result<std::vector<ConfigEntry>>& config) {
  return changesOf(base::Run(withoutIndexWrite(GitCommandWithConfig(ctx, config, statusArgs(dir)))));
}

base::Error RunPathsContext(const base::Context& ctx, const std::string& dir, const std::vector<std::string>& sub,
                            const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  base::Command c =
      GitMutationCommandContext(ctx, Concat(Concat({"-C", dir, "--literal-pathspecs"}, sub), paths));
  c.Mode = base::Capture::Combined;
  base::RunResult r = base::Run(c);
  if (!r.Err) return {};
  if (ctx.Done()) return ctx.Err();
  return MutationError(r);
}

base::Error RunPaths(const std::string& dir, const std::vector<std::string>& sub,
                     const std::vector<std::string>& paths) {
  return RunPathsContext(base::Context::Background(), dir, sub, paths);
}

base::Error Discard(const std::string& dir, const std::vector<std::string>& paths) {
  return RunPaths(dir, {"checkout", "--"}, paths);
}

base::Error DiscardUntracked(const std::string& dir, const std::vector<std::string>& paths) {
  if (paths.empty()) return {};
  std::vector<std::string> args = {"-f", "--"};
  for (const std::string& p : paths) {
    // A path cleaned to outside the repository would delete a file that is not ours.
    if (!base::IsLocal(p) || base::Clean(p) == ".")
      return base::Errorf("discard untracked: path {} escapes repository root", base::Quote(p));
    args.push_back(base::Join(dir, p));
  }
  base::Command c = PlainCommand("rm", std::move(args));
  c.Mode = base::Capture::Combined;
  return MutationError(base::Run(c));
}

std::map<std::string, bool> IgnoredFilesContext(const base::Context& ctx, const std::string& dir,
                                                const std::vector<std::string>& paths) {
  std::map<std::string, bool> set;
  if (paths.empty()) return set;
  base::Command c = GitCommandContext(ctx, {"-C", dir, "check-ignore", "--stdin", "-z"});
  c.In = base::Stdin::Text;
  for (const std::string& p : paths) {
    c.Input += p;
    c.Input.push_back('\0');
  }
  base::RunResult r = base::Run(c);
  // Exit status 1 only says nothing is ignored; a run cut short by ctx counts as nothing.
  if (r.Err && ctx.Done()) return set;
  std::string_view out = r.Output;
  while (!out.empty()) {
    size_t nul = out.find('\0');
    std::string_view piece = out.substr(0, nul);
    if (!piece.empty()) set[std::string(piece)] = true;
    if (nul == std::string_view::npos) break;
    out.remove_prefix(nul + 1);
  }
  return set;
}

std::map<std::string, bool> IgnoredFiles(const std::string& dir, const std::vector<std::string>& paths) {
  return IgnoredFilesContext(base::Context::Background(), dir, paths);
}

namespace {

// "mode object stage<TAB>path" records of ls-files --stage -z, for the wanted paths only.
template <class Keep>
void parseIndexRecords(std::string_view rest, Keep keep) {
  for (;;) {
    size_t nul = rest.find('\0');
    if (nul == std::string_view::npos) break;
    std::string_view rec = rest.substr(0, nul);
    rest.remove_prefix(nul + 1);
    size_t tab = rec.find('\t');
    if (tab == std::string_view::npos) continue;
    auto f = Fields(rec.substr(0, tab));
    int stage = 0;
    if (f.size() != 3 || !ParseInt(f[2], stage)) continue;
    keep(rec.substr(tab + 1), IndexEntry{std::string(f[0]), std::string(f[1]), stage});
  }
}

// "mode type object<TAB>path" records of ls-tree -z.
template <class Keep>
void parseTreeRecords(std::string_view rest, Keep keep) {
  while (!rest.empty()) {
    size_t nul = rest.find('\0');
    std::string_view rec = rest.substr(0, nul);
    rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
    size_t tab = rec.find('\t');
    if (tab == std::string_view::npos) continue;
    auto f = Fields(rec.substr(0, tab));
    if (f.size() != 3) continue;
    keep(rec.substr(tab + 1), TreeEntry{std::string(f[0]), std::string(f[2]), true, std::string(f[1])});
  }
}

}  // namespace

std::vector<std::vector<std::string>> PathChunks(const std::vector<std::string>& paths) {
  constexpr size_t kChunkBytes = 64 * 1024;
  std::vector<std::vector<std::string>> out;
  size_t bytes = 0;
  for (const std::string& p : paths) {
    if (out.empty() || (bytes + p.size() + 1 > kChunkBytes && !out.back().empty())) {
      out.emplace_back();
      bytes = 0;
    }
    out.back().push_back(p);
    bytes += p.size() + 1;
  }
  return out;
}

base::Result<std::vector<IndexEntry>> IndexEntriesContext(const base::Context& ctx, const std::string& dir,
                                                          const std::string& path) {
  base::RunResult r = base::Run(
      GitCommandContext(ctx, {"-C", dir, "--literal-pathspecs", "ls-files", "--stage", "-z", "--", path}));
  if (r.Err) return ReadError(ctx, r);
  std::vector<IndexEntry> out;
  out.reserve(3);
  parseIndexRecords(r.Output, [&](std::string_view p, IndexEntry e) {
    if (p == path) out.push_back(std::move(e));
  });
  return out;
}

base::Result<std::map<std::string, std::vector<IndexEntry>>> IndexEntriesOfContext(
    const base::Context& ctx, const std::string& dir, const std::vector<std::string>& paths) {
  std::map<std::string, std::vector<IndexEntry>> out;
  for (const auto& chunk : PathChunks(paths)) {
    base::RunResult r = base::Run(GitCommandContext(
        ctx, Concat({"-C", dir, "--literal-pathspecs", "ls-files", "--stage", "-z", "--"}, chunk)));
    if (r.Err) return ReadError(ctx, r);
    std::set<std::string_view> wanted(chunk.begin(), chunk.end());
    parseIndexRecords(r.Output, [&](std::string_view p, IndexEntry e) {
      if (wanted.count(p)) out[std::string(p)].push_back(std::move(e));
    });
  }
  return out;
}

base::Result<TreeEntry> TreeEntryContext(const base::Context& ctx, const std::string& dir, const std::string& rev,
                                         const std::string& path) {
  if (rev.empty()) return TreeEntry{};
  if (auto e = CheckRevisionArg("revision", rev)) return e;
  base::RunResult r =
      base::Run(GitCommandContext(ctx, {"-C", dir, "--literal-pathspecs", "ls-tree", "-z", rev, "--", path}));
  if (r.Err) return ReadError(ctx, r);
  std::string_view rec = r.Output;
  rec = rec.substr(0, rec.find('\0'));
  size_t tab = rec.find('\t');
  if (tab == std::string_view::npos || rec.substr(tab + 1) != path) return TreeEntry{};
  auto f = Fields(rec.substr(0, tab));
  if (f.size() != 3) return TreeEntry{};
  return TreeEntry{std::string(f[0]), std::string(f[2]), true, std::string(f[1])};
}

base::Result<std::map<std::string, TreeEntry>> TreeEntriesContext(const base::Context& ctx, const std::string& dir,
                                                                  const std::string& rev,
                                                                  const std::vector<std::string>& paths) {
  std::map<std::string, TreeEntry> out;
  if (rev.empty()) return out;
  if (auto e = CheckRevisionArg("revision", rev)) return e;
  for (const auto& chunk : PathChunks(paths)) {
    base::RunResult r =
        base::Run(GitCommandContext(ctx, Concat({"-C", dir, "--literal-pathspecs", "ls-tree", "-z", rev, "--"}, chunk)));
    if (r.Err) return ReadError(ctx, r);
    std::set<std::string_view> wanted(chunk.begin(), chunk.end());
    parseTreeRecords(r.Output, [&](std::string_view p, TreeEntry e) {
      if (wanted.count(p)) out.emplace(std::string(p), std::move(e));
    });
  }
  return out;
}

namespace {

// "<id> <type> <size>\n<bytes>\n" per object, "<id> missing\n" for none, read as it
// arrives: each blob is copied once, into its entry, instead of collecting the whole
// output (megabytes for thousands of files) and copying it out again. A blob enters the
// map only when all its bytes came.
struct blobStream {
  blobStream(std::map<std::string, std::string>& o, const std::vector<std::string>& n,
             std::map<std::string, NamedObject>& found, uint64_t lim = 0, std::map<std::string, uint64_t>* c = nullptr,
             const BlobTaker* t = nullptr)
      : out(o), names(n), named(found), limit(lim), cut(c), take(t) {}
  std::map<std::string, std::string>& out;
  // The names sent, in order: git answers each with one header.
  const std::vector<std::string>& names;
  std::map<std::string, NamedObject>& named;
  size_t answered = 0;
  std::string head;     // the header line so far
  std::string id, body;  // the object being read
  bool keep = false;     // a blob, so kept
  size_t left = 0;       // bytes of its content still to come
  bool reading = false;  // inside a content
  bool newlineDue = false;
  bool broken = false;   // a header that cannot be read: the rest is not trusted
  // A blob longer than this (0: none is) keeps its head only, and the stream stops
  // there: the run is ended and the names after it go to another.
  uint64_t limit = 0;
  std::map<std::string, uint64_t>* cut = nullptr;
  uint64_t whole = 0;    // the size of the blob being cut, 0 for one read whole
  bool stopped = false;
  const BlobTaker* take = nullptr;
  const std::string* asked = nullptr;  // the name of the object being read

  void feed(std::string_view s) {
    while (!s.empty() && !broken && !stopped) {
      if (reading) {
        const size_t n = std::min(left, s.size());
        if (keep) body.append(s.substr(0, n));
        left -= n;
        s.remove_prefix(n);
        if (left == 0) finish();
        continue;
      }
      if (newlineDue) {
        newlineDue = false;
        if (s.front() == '\n') s.remove_prefix(1);
        continue;
      }
      const size_t nl = s.find('\n');
      if (nl == std::string_view::npos) {
        head.append(s);
        return;
      }
      head.append(s.substr(0, nl));
      s.remove_prefix(nl + 1);
      start();
    }
  }

  void start() {
    const std::string* name = answered < names.size() ? &names[answered] : nullptr;
    ++answered;
    asked = name;
    // "<name> missing": git has no such object (a name with spaces must not be split).
    if (name && head.size() == name->size() + 8 && head.compare(0, name->size(), *name) == 0 &&
        head.compare(name->size(), 8, " missing") == 0) {
      head.clear();
      return;
    }
    auto f = Fields(head);
    if (f.size() != 3) {
      head.clear();
      return;
    }
    size_t size = 0;
    auto [p, ec] = std::from_chars(f[2].data(), f[2].data() + f[2].size(), size);
    if (ec != std::errc() || p != f[2].data() + f[2].size()) {
      broken = true;
      return;
    }
    keep = f[1] == "blob";
    id = std::string(f[0]);
    if (name) named[*name] = NamedObject{id, std::string(f[1])};
    body.clear();
    head.clear();
    left = size;
    whole = 0;
    if (keep && limit > 0 && cut && size > limit) {
      whole = size;
      left = std::min<size_t>(size, std::min<uint64_t>(scm::kSideHeadBytes, limit));
    }
    // The size is git's word, but a hint only: what arrives is what is kept.
    if (keep) body.reserve(std::min<size_t>(left, size_t(64) << 20));
    reading = true;
    if (left == 0) finish();
  }

  void finish() {
    reading = false;
    newlineDue = true;
    if (keep && !(whole == 0 && take && *take && asked && (*take)(*asked, body))) out[id] = std::move(body);
    body = std::string();
    if (whole > 0) {
      (*cut)[id] = whole;
      stopped = true;
    }
  }
};

}  // namespace

namespace {

// One cat-file run over names, its blobs and what each name named added to the maps; a
// blob longer than limit ends its run after its head, and a run more takes the rest.
base::Error readObjectRun(const base::Context& ctx, const std::string& dir, const std::vector<std::string>& names,
                          ObjectsRead& out, std::function<void()> onStarted, uint64_t limit = 0,
                          const BlobTaker* take = nullptr) {
  std::vector<std::string> rest;
  const std::vector<std::string>* sent = &names;
  while (!sent->empty()) {
    // Every name is written before the answers are read: git need not flush each one.
    base::Command c = GitCommandContext(ctx, {"-C", dir, "cat-file", "--batch", "--buffer"});
    c.OnStarted = std::move(onStarted);
    onStarted = nullptr;  // once, for the first run
    c.In = base::Stdin::Text;
    for (const std::string& o : *sent) {
      c.Input += o;
      c.Input += '\n';
    }
    blobStream parse(out.Blobs, *sent, out.Named, limit, &out.Cut, take);
    c.Mode = base::Capture::Stream;
    c.OnOutput = [&parse](std::string_view piece) {
      parse.feed(piece);
      return !parse.stopped;
    };
    base::RunResult r = base::Run(c);
    if (!parse.stopped) return r.Err ? ReadError(ctx, r) : base::Error{};
    if (ctx.Done()) return ctx.Err();
    rest.assign(sent->begin() + static_cast<std::ptrdiff_t>(std::min(parse.answered, sent->size())), sent->end());
    sent = &rest;
  }
  return {};
}

// Loose objects cost cat-file a file map and an inflate each (about a tenth of a
// millisecond): more than a few dozen go to a few runs side by side, each big enough to
// be worth its start (a millisecond or two). One run for every two processors, two at
// least: on few processors each further start is time taken from the others.
constexpr size_t kBlobRuns = 4;
constexpr size_t kBlobsPerRun = 32;

size_t blobRuns(size_t objects) {
  const size_t cap = std::clamp<size_t>(base::UsableCPUs() / 2, 2, kBlobRuns);
  return std::min(cap, (objects + kBlobsPerRun - 1) / kBlobsPerRun);
}

// A name cat-file reads as one object: a full id, or a stage-0 index path on one line
// (git drops a carriage return before the newline).
bool isObjectName(std::string_view n) {
  if (IsFullObjectID(n)) return true;
  return n.size() > 3 && n.substr(0, 3) == ":0:" && n.find_first_of("\n\r") == std::string_view::npos;
}

}  // namespace

std::string IndexObjectName(std::string_view path) { return ":0:" + std::string(path); }

base::Result<ObjectsRead> ReadObjectsContext(const base::Context& ctx, const std::string& dir,
                                             const std::vector<std::string>& names,
                                             const std::function<void()>& onStarted, uint64_t limit,
                                             const BlobTaker& take) {
  std::once_flag once;
  auto started = [&] {
    if (onStarted) std::call_once(once, onStarted);
  };
  struct atEnd {
    const std::function<void()> run;
    ~atEnd() { run(); }
  } end{started};
  ObjectsRead out;
  std::vector<std::string> sent;
  std::set<std::string_view> seen;
  for (const std::string& n : names) {
    // A newline or a revision expression would change what git reads.
    if (!isObjectName(n) || !seen.insert(n).second) continue;
    sent.push_back(n);
  }
  if (sent.empty()) return out;
  const size_t runs = blobRuns(sent.size());
  if (runs <= 1) {
    if (auto e = readObjectRun(ctx, dir, sent, out, started, limit, &take)) return e;
    return out;
  }
  std::atomic<size_t> starting{runs};
  auto runStarted = [&] {
    if (--starting == 0) started();
  };
  std::vector<std::vector<std::string>> parts(runs);
  for (size_t i = 0; i < sent.size(); ++i) parts[i * runs / sent.size()].push_back(std::move(sent[i]));
  std::vector<ObjectsRead> got(runs);
  std::vector<base::Error> errs(runs);
  {
    base::WorkerGroup group;
    for (size_t k = 1; k < runs; ++k)
      group.GoOrRun([&, k] { errs[k] = readObjectRun(ctx, dir, parts[k], got[k], runStarted, limit, &take); });
    errs[0] = readObjectRun(ctx, dir, parts[0], got[0], runStarted, limit, &take);
    group.Wait();
  }
  for (size_t k = 0; k < runs; ++k) {
    if (errs[k]) return errs[k];
    out.Blobs.merge(got[k].Blobs);
    out.Named.merge(got[k].Named);
    out.Cut.merge(got[k].Cut);
  }
  return out;
}

base::Result<std::map<std::string, std::string>> ReadBlobsContext(const base::Context& ctx, const std::string& dir,
                                                                  const std::vector<std::string>& objects) {
  std::vector<std::string> ids;
  for (const std::string& o : objects)
    if (IsFullObjectID(o)) ids.push_back(o);
  auto read = ReadObjectsContext(ctx, dir, ids);
  if (!read.ok()) return read.error();
  return std::move(read->Blobs);
}

base::Result<std::string> ShowString(const base::Context& ctx, const std::string& dir, const std::string& spec) {
  if (auto e = CheckRevisionArg("object", spec)) return e;
  std::string buf;
  base::RunResult size = base::Run(GitCommandContext(ctx, {"-C", dir, "cat-file", "-s", spec}));
  if (!size.Err) {
    std::string n = TrimSpace(size.Output);
    size_t want = 0;
    auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), want);
    // The reservation is only a hint; a silly size is not trusted.
    if (ec == std::errc() && p == n.data() + n.size() && want <= (size_t{1} << 30)) buf.reserve(want);
  }
  base::Command c = GitCommandContext(ctx, {"-C", dir, "show", spec});
  c.Mode = base::Capture::Stream;
  c.Sink = &buf;
  base::RunResult r = base::Run(c);
  if (r.Err) return ReadError(ctx, r);
  return buf;
}

base::Result<std::string> ShowFileContext(const base::Context& ctx, const std::string& dir, const std::string& rev,
                                          const std::string& path) {
  if (auto e = CheckRevisionArg("revision", rev)) return e;
  return ShowString(ctx, dir, rev + ":" + path);
}

base::Result<std::string> ShowIndexFileContext(const base::Context& ctx, const std::string& dir,
                                               const std::string& path) {
  return ShowString(ctx, dir, ":0:" + path);
}

base::Result<std::string> ShowIndexFileBytesContext(const base::Context& ctx, const std::string& dir,
                                                    const std::string& path, int stage) {
  base::RunResult r = base::Run(GitCommandContext(ctx, {"-C", dir, "show", fmt::format(":{}:{}", stage, path)}));
  if (r.Err) return ReadError(ctx, r);
  return std::move(r.Output);
}

base::Result<std::string> DiffPaths(const base::Context& ctx, const std::string& dir,
                                    const std::vector<std::string>& options, const std::vector<std::string>& paths) {
  // No external diff or text conversion whatever the caller asks, and no status of a
  // dirty submodule (its own configuration would apply there).
  std::vector<std::string> args = Concat(
      {"-C", dir, "--literal-pathspecs", "diff", "--no-ext-diff", "--no-textconv", "--ignore-submodules=dirty"},
      options);
  args.push_back("--");
  for (const std::string& p : paths) args.push_back(base::Join(dir, p));
  base::RunResult r = base::Run(GitCommandContext(ctx, std::move(args)));
  if (ctx.Done()) return ctx.Err();
  if (r.Err) return r.Err;
  return std::move(r.Output);
}

base::Result<std::string> DiffFileFromEmptyContext(const base::Context& ctx, const std::string& dir,
                                                   const std::string& path) {
  base::RunResult r = base::Run(GitCommandContext(
      ctx, {"-C", dir, "diff", "--no-ext-diff", "--no-textconv", "--no-index", "--", "/dev/null", path}));
  if (r.Err) {
    const base::ExitError* x = r.Exit();
    if (x && x->ExitCode == 1) return std::move(r.Output);
    return ReadError(ctx, r);
  }
  return std::move(r.Output);
}

}  // namespace zuv::git
