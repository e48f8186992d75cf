/*
 * Turns a git argument list into a Plan of what the command will touch, or refuses it; commands
 * and options pass only if the tables here list them. Parse reads git's global options, finds the
 * command, and reads the rest with parseLine against that command's option table.
 * collectOptionUses then records the files and remotes that options name, and the command's finish
 * function adds what its other arguments mean and may correct the write flag. The tables are built
 * from the option strings on first use and are only read after that.
 */
#include "git/plugin_args.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <string_view>

#include "base/text.h"

namespace zuv::git::pluginargs {
namespace {

// The options of a subcommand, written as space-separated entries: names joined by "|"
// (one letter for the short option, more for the long one), then what the option
// takes: nothing (a flag), "=" a value, "?" a value joined to it only, "<" a file it
// reads, ">" a file it writes, "@" a remote. "#" accepts "-<n>"; DIFF and REV bring the
// diff and revision options, under the entries of the subcommand's own. A long option
// is accepted by its full name only and "--no-<name>" negates it.
enum class Kind { Flag, Value, Joined, ReadPath, WritePath, Remote };

// A letter of 0 means there is no short form and an empty name means there is no long one. name is
// a view into one of the option strings, which are literals and live as long as the program.
struct optSpec {
  char letter = 0;
  std::string_view name;
  Kind kind = Kind::Flag;
};

// Brought in by the word DIFF. An entry that itself starts with "no-", such as no-ext-diff or
// no-textconv, allows just that form: "--ext-diff" and "--textconv" are not listed and so are
// refused. "O<" and "output>" name files and reach the Plan through collectOptionUses.
constexpr std::string_view kDiffOptions =
    "p patch u s no-patch U|unified? W|function-context raw patch-with-raw patch-with-stat numstat shortstat "
    "X|dirstat? cumulative dirstat-by-file? check summary name-only name-status stat? stat-width= "
    "stat-name-width= stat-graph-width= stat-count= compact-summary binary full-index color? ws-error-highlight= "
    "z abbrev? src-prefix= dst-prefix= line-prefix= no-prefix inter-hunk-context= output-indicator-new= "
    "output-indicator-old= output-indicator-context= B|break-rewrites? M|find-renames? D|irreversible-delete "
    "C|find-copies? find-copies-harder renames rename-empty follow l= minimal w|ignore-all-space "
    "b|ignore-space-change ignore-space-at-eol ignore-cr-at-eol ignore-blank-lines I|ignore-matching-lines= "
    "indent-heuristic patience histogram diff-algorithm= anchored= word-diff? word-diff-regex= color-words? "
    "color-moved? color-moved-ws= relative? a|text R exit-code quiet no-ext-diff no-textconv ignore-submodules? "
    "ita-invisible-in-index ita-visible-in-index S= G= pickaxe-all pickaxe-regex O< rotate-to= skip-to= "
    "find-object= diff-filter= output>";

// Brought in by the word REV. The leading "#" is what lets "-5" pass as a commit count. Some
// entries, such as quiet, stand in the diff options too; where a command uses both groups, the one
// added first is kept.
constexpr std::string_view kRevOptions =
    "# n|max-count= skip= since= after= until= before= max-age= min-age= since-as-filter= author= committer= "
    "grep= grep-reflog= invert-grep i|regexp-ignore-case basic-regexp E|extended-regexp F|fixed-strings "
    "P|perl-regexp all-match merges min-parents= max-parents= first-parent exclude-first-parent-only not all "
    "branches? tags? remotes? glob= exclude= exclude-hidden= reflog alternate-refs single-worktree "
    "ignore-missing stdin bisect cherry-mark cherry-pick left-only right-only cherry g|walk-reflogs merge "
    "boundary simplify-by-decoration full-history dense sparse simplify-merges ancestry-path? show-pulls "
    "remove-empty topo-order date-order author-date-order reverse parents children left-right graph "
    "show-linear-break? no-walk? do-walk objects objects-edge objects-edge-aggressive unpacked filter= "
    "filter-print-omitted missing= exclude-promisor-objects count abbrev-commit oneline pretty? format= "
    "encoding= expand-tabs? notes? show-notes? standard-notes show-signature relative-date date= timestamp "
    "header decorate? decorate-refs= decorate-refs-exclude= clear-decorations source use-mailmap mailmap "
    "full-diff log-size L= c cc combined-all-paths m diff-merges= remerge-diff t r root object-names "
    "disk-usage? in-commit-order quiet";

// Declared ahead of its definition because the specs below hold finisher pointers. A finisher gets
// the options and arguments already checked and fills in the Plan; an error from it refuses the
// whole line.
struct parsedLine;
using finisher = base::Error (*)(Plan&, const parsedLine&);

// A second-level command, such as "add" in "git remote add". Its write flag replaces that of the
// command above it, and its finish function does too, even when it is null.
struct subSpec {
  std::string_view name;
  bool write;
  std::string_view options;
  finisher finish = nullptr;
};

// When subs is filled, Parse does not use options: topOptions applies before the second-level name
// and that entry's own options after it. The table fills these fields by position, so a new field
// belongs at the end with a default value.
struct commandSpec {
  std::string_view name;
  bool write;
  std::string_view options;
  finisher finish = nullptr;
  std::vector<subSpec> subs = {};
  // Options before the subcommand's own subcommand, and the one taken when none is named.
  std::string_view topOptions = {};
  // Left empty, the command may stand alone, as "git remote" does, but an unknown word after it is
  // refused.
  std::string_view defaultSub = {};
};

// Parsed options keep pointers into specs, so a table must not change once parsing with it has
// begun. counts is set by the "#" entry and allows "-<n>".
struct optTable {
  std::vector<optSpec> specs;
  bool counts = false;

  // Entries with just a letter have an empty name. Without the first check, an argument such as
  // "--=x", whose name part is empty, would match one of them.
  const optSpec* byName(std::string_view n) const {
    if (n.empty()) return nullptr;
    for (const auto& s : specs)
      if (s.name == n) return &s;
    return nullptr;
  }
  const optSpec* byLetter(char c) const {
    for (const auto& s : specs)
      if (s.letter == c) return &s;
    return nullptr;
  }
};

// Handles one half of a string per call: with groups false it adds the command's own entries and
// skips DIFF and REV, with groups true it does the opposite. A group is added by a nested call
// with groups false, so a group word inside a group would be skipped.
void addEntries(optTable& t, std::string_view dsl, bool groups) {
  size_t pos = 0;
  while (pos < dsl.size()) {
    size_t end = dsl.find(' ', pos);
    if (end == std::string_view::npos) end = dsl.size();
    std::string_view entry = dsl.substr(pos, end - pos);
    pos = end + 1;
    if (entry.empty()) continue;
    if (entry == "DIFF" || entry == "REV") {
      if (groups) addEntries(t, entry == "DIFF" ? kDiffOptions : kRevOptions, false);
      continue;
    }
    if (groups) continue;
    if (entry == "#") {
      t.counts = true;
      continue;
    }
    // Examples: "n|max-count=" gives letter n, name max-count and kind Value; "stat?" gives the
    // name stat and kind Joined; "p" gives the letter p and a flag.
    optSpec s;
    switch (entry.back()) {
      case '=': s.kind = Kind::Value; break;
      case '?': s.kind = Kind::Joined; break;
      case '<': s.kind = Kind::ReadPath; break;
      case '>': s.kind = Kind::WritePath; break;
      case '@': s.kind = Kind::Remote; break;
      default: break;
    }
    // The marker has to go before the name is cut out, or it would become part of the name.
    if (s.kind != Kind::Flag) entry.remove_suffix(1);
    size_t bar = entry.find('|');
    // Without a bar, find gives npos and substr returns the whole entry. One character is then a
    // short option, anything longer a long one.
    std::string_view first = entry.substr(0, bar);
    if (first.size() == 1) {
      s.letter = first[0];
      if (bar != std::string_view::npos) s.name = entry.substr(bar + 1);
    } else {
      s.name = first;
    }
    // The subcommand's own entries come first and win over a group's of the same name.
    if (s.letter && t.byLetter(s.letter)) s.letter = 0;
    // Letter and name are checked apart, so an entry can lose one and keep the other. In
    // format-patch, "n|numbered" takes the letter n, and "n|max-count=" from the revision options
    // stays as --max-count alone.
    if (!s.name.empty() && t.byName(s.name)) s.name = {};
    if (s.letter || !s.name.empty()) t.specs.push_back(s);
  }
}

// Two passes make the result independent of where DIFF or REV stands in the string: the first
// entry to claim a letter or name keeps it, and the command's own entries must be the first.
optTable makeTable(std::string_view dsl) {
  optTable t;
  addEntries(t, dsl, false);
  addEntries(t, dsl, true);
  return t;
}

// hasValue tells "--format=", with an empty value, from an option that got none. index is where
// the option itself stands in the argument list, also when its value was the argument after it;
// error texts and the Plan use it.
struct parsedOpt {
  const optSpec* spec = nullptr;
  std::string value;
  bool hasValue = false;
  bool negated = false;
  size_t index = 0;
};

// What parseLine collects. pos holds the arguments that are not options, each with its index in
// the full list, so that the Plan can point back at them.
struct parsedLine {
  std::vector<parsedOpt> opts;
  std::vector<std::pair<size_t, std::string>> pos;

  // The last use of an option, by its long name or its letter; negations reset it.
  const parsedOpt* get(std::string_view name) const {
    const parsedOpt* found = nullptr;
    // Every use is looked at, so the last one decides: "--all --no-all" gives null, the reverse
    // order gives the second. Long and short form share one spec, so asking for "message" finds
    // "-m" as well. A one-character name also matches by letter, which is how options without a
    // long name are asked for.
    for (const auto& o : opts) {
      bool same = o.spec->name == name || (name.size() == 1 && o.spec->letter == name[0]);
      if (same) found = o.negated ? nullptr : &o;
    }
    return found;
  }
  bool has(std::string_view name) const { return get(name) != nullptr; }
  bool any(std::initializer_list<std::string_view> names) const {
    return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return has(n); });
  }
};

// The index counts from zero over the full list, global options included.
base::Error refused(size_t i, std::string_view arg) {
  return base::Errorf("argument {}: git option {} is not allowed", i, base::Quote(arg));
}

// isdigit is undefined for negative values, which a plain char can hold, hence the unsigned
// parameter. Empty text is not a number.
bool allDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Reads the options and other arguments from args[i] on. With stopAtOther, stops before
// the first other argument and tells where.
base::Error parseLine(const std::vector<std::string>& args, size_t& i, const optTable& t, parsedLine& out,
                      bool stopAtOther) {
  // Set by "--"; from then on arguments count as ordinary ones even with a dash in front.
  bool optionsOver = false;
  for (; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" and an empty argument are ordinary arguments. The length test also makes a[1]
    // valid further down.
    if (optionsOver || a == "-" || a.size() < 2 || a[0] != '-') {
      // i stays on this argument, where the caller looks for the second-level command.
      if (stopAtOther && !optionsOver) return {};
      out.pos.emplace_back(i, a);
      continue;
    }
    if (a == "--" || a == "--end-of-options") {
      // i stays on the "--" so that the next parse sees it. In "stash -- file" the default command
      // push reads it and takes the file as an ordinary argument.
      if (stopAtOther) return {};
      optionsOver = true;
      continue;
    }
    if (a[1] == '-') {
      std::string_view body = std::string_view(a).substr(2);
      size_t eq = body.find('=');
      std::string_view name = body.substr(0, eq);
      parsedOpt o;
      o.index = i;
      o.spec = t.byName(name);
      // The full name was tried first, so a listed name such as no-patch is found as itself and
      // not as a negated patch. Only if that fails is "no-" cut off and the rest looked up.
      if (!o.spec && name.substr(0, 3) == "no-") {
        o.spec = t.byName(name.substr(3));
        o.negated = o.spec != nullptr;
      }
      if (!o.spec) return refused(i, a);
      // A flag and a negated option take no value, so "--cached=x" is refused.
      if (o.negated || o.spec->kind == Kind::Flag) {
        if (eq != std::string_view::npos) return refused(i, a);
      } else if (eq != std::string_view::npos) {
        o.value = std::string(body.substr(eq + 1));
        o.hasValue = true;
      } else if (o.spec->kind != Kind::Joined && i + 1 < args.size()) {
        // The next argument is the value whatever it looks like: "--format --cached" gives format
        // the value "--cached". Moving i on keeps it from being read again as an option. If no
        // argument is left, the option is recorded with hasValue false.
        o.value = args[++i];
        o.hasValue = true;
      }
      out.opts.push_back(std::move(o));
      continue;
    }
    // A cluster of short options; one that takes a value takes the rest, or the next.
    size_t at = i;
    for (size_t j = 1; j < a.size(); ++j) {
      // In a table with "#", "-5" is a count as a whole. It is accepted and leaves no entry in
      // opts.
      if (t.counts && j == 1 && allDigits(std::string_view(a).substr(1))) break;
      const optSpec* s = t.byLetter(a[j]);
      if (!s) return refused(at, a);
      parsedOpt o;
      o.spec = s;
      o.index = at;
      // In commit, "-am x" sets the flag a, and m takes the next argument; "-amx" gives m the
      // value "x". A Joined option never reaches for the next argument, so in diff "-U3" has a
      // value and "-U 3" leaves the 3 as an ordinary argument.
      if (s->kind != Kind::Flag) {
        std::string rest = a.substr(j + 1);
        if (!rest.empty() || s->kind == Kind::Joined) {
          o.value = rest;
          o.hasValue = !rest.empty();
        } else if (i + 1 < args.size()) {
          o.value = args[++i];
          o.hasValue = true;
        }
        out.opts.push_back(std::move(o));
        // The rest of the cluster was the value, so no further letters are read from it.
        break;
      }
      out.opts.push_back(std::move(o));
    }
  }
  return {};
}

// index points back to the argument that named the path. tree is set for the folders that init,
// clone and worktree name, and not for single files.
void addPath(Plan& p, size_t index, std::string path, bool write, bool tree) {
  p.paths.push_back({std::move(path), index, write, tree});
}

// Files named by options, remotes named by options.
void collectOptionUses(Plan& p, const parsedLine& line) {
  for (const auto& o : line.opts) {
    // A negated option, or one left without a value, names no file and no remote.
    if (o.negated || !o.hasValue) continue;
    switch (o.spec->kind) {
      case Kind::ReadPath:
        // "-" is standard input.
        if (o.value != "-") addPath(p, o.index, o.value, false, false);
        break;
      case Kind::WritePath: addPath(p, o.index, o.value, true, false); break;
      case Kind::Remote:
        // An option such as "--remote" of archive reaches another machine by itself, whatever the
        // command's finish function adds. The false says that the value is not the name of a group
        // of remotes.
        p.network = true;
        p.remotes.push_back({o.value, o.index, false});
        break;
      default: break;
    }
  }
}

// ---- what the other arguments of some subcommands name ----

base::Error finishDiff(Plan& p, const parsedLine& line) {
  // Two arguments can be revisions, but git also compares them as plain files when they lie
  // outside a repository. The line alone does not settle which it is, so they go to comparedFiles
  // and not to paths.
  p.noIndex = line.has("no-index");
  if (p.noIndex || line.pos.size() == 2)
    for (const auto& [i, a] : line.pos) p.comparedFiles.push_back({a, i, false, true});
  // Keeps git from running an external diff program that the configuration names. args is const
  // here, so an added option goes into insert.
  p.insert.push_back("--no-ext-diff");
  return {};
}

// Without -w git only prints the id; with it the object is stored in the repository. The arguments
// are files that it reads in both cases.
base::Error finishHashObject(Plan& p, const parsedLine& line) {
  p.write = line.has("w");
  for (const auto& [i, a] : line.pos) addPath(p, i, a, false, false);
  return {};
}

// The arguments are patch files to read, with "-" for standard input. Which files the patches
// change stands inside them and not on the line, so workArea is set and no path is recorded for
// them.
base::Error finishApply(Plan& p, const parsedLine& line) {
  p.workArea = true;
  for (const auto& [i, a] : line.pos)
    if (a != "-") addPath(p, i, a, false, false);
  return {};
}

base::Error finishConfig(Plan& p, const parsedLine& line) {
  // Writing actions such as --add, --unset and --edit are not in the option table, so parseLine
  // has refused them by now. What is left to tell apart is the form without an action.
  p.write = false;
  bool reads = line.any({"get", "get-all", "get-regexp", "get-urlmatch", "get-color", "get-colorbool", "list"});
  // Without an action, one name reads it and anything more sets it.
  if (!reads && (line.pos.size() > 1 || (line.pos.size() == 1 && line.pos[0].second.find('.') == std::string::npos))) {
    // "config user.name" passes. "config user.name X" is refused at the index of X, and a single
    // word without a dot, such as "edit", at its own index, because a setting's name has a section
    // and a dot.
    size_t i = line.pos[line.pos.size() > 1 ? 1 : 0].first;
    return base::Errorf("argument {}: git config may only read settings", i);
  }
  return {};
}

// No repository has to exist yet. Without an argument git creates one in the current folder, so
// that folder is written; otherwise the named folder is.
base::Error finishInit(Plan& p, const parsedLine& line) {
  p.repository = false;
  if (line.pos.empty()) {
    p.cwdWrite = true;
  } else {
    for (const auto& [i, a] : line.pos) addPath(p, i, a, true, true);
  }
  return {};
}

// The first argument is the source and the second the folder to create. Without a second one git
// makes a folder inside the current one, hence cwdWrite.
base::Error finishClone(Plan& p, const parsedLine& line) {
  p.repository = false;
  p.network = true;
  if (!line.pos.empty()) p.remotes.push_back({line.pos[0].second, line.pos[0].first, false});
  if (line.pos.size() < 2) p.cwdWrite = true;
  for (size_t k = 1; k < line.pos.size(); ++k) addPath(p, line.pos[k].first, line.pos[k].second, true, true);
  return {};
}

// git takes the first argument as the remote and the rest as refspecs; with no argument it falls
// back on the configured remote. group tells whether the name may also stand for a group of
// remotes, as it may for fetch.
void firstRemoteOrDefault(Plan& p, const parsedLine& line, bool group) {
  if (line.pos.empty()) {
    p.defaultRemote = true;
  } else {
    p.remotes.push_back({line.pos[0].second, line.pos[0].first, group});
  }
}

base::Error finishFetch(Plan& p, const parsedLine& line) {
  p.network = true;
  // Fetching in submodules too would contact remotes that are set up there and that this Plan does
  // not list.
  p.insert.push_back("--no-recurse-submodules");
  if (line.has("all")) {
    // With --all git contacts all configured remotes, so no single name is recorded.
    p.allRemotes = true;
  } else if (line.has("multiple")) {
    // With --multiple each argument is a remote or a group, and none is a refspec: "fetch
    // --multiple a b" records both a and b, while "fetch a b" records a alone.
    for (const auto& [i, a] : line.pos) p.remotes.push_back({a, i, true});
    if (line.pos.empty()) p.defaultRemote = true;
  } else {
    firstRemoteOrDefault(p, line, true);
  }
  return {};
}

// Differs from fetch in two points: there is no --multiple, and the name given is a single remote
// and not a group.
base::Error finishPull(Plan& p, const parsedLine& line) {
  p.network = true;
  p.insert.push_back("--no-recurse-submodules");
  if (line.has("all")) {
    p.allRemotes = true;
  } else {
    firstRemoteOrDefault(p, line, false);
  }
  return {};
}

base::Error finishPush(Plan& p, const parsedLine& line) {
  p.network = true;
  p.push = true;
  p.insert.push_back("--no-recurse-submodules");
  if (!line.has("repo")) firstRemoteOrDefault(p, line, false);
  return {};
}

// Only reads, but has to ask the remote, so network is set on every path.
base::Error finishLsRemote(Plan& p, const parsedLine& line) {
  p.network = true;
  firstRemoteOrDefault(p, line, false);
  return {};
}

base::Error finishFormatPatch(Plan& p, const parsedLine& line) {
  // Patches become files in the current folder unless they are printed or sent to another one.
  // That other folder is marked ">" in the option table, so collectOptionUses has recorded it as a
  // written path.
  p.cwdWrite = !line.has("stdout") && !line.has("output-directory");
  return {};
}

// With one of these, the names given to branch or tag are patterns to filter by or tags to check,
// and nothing new is created from them.
bool listsOnly(const parsedLine& line) {
  return line.any({"list", "contains", "no-contains", "merged", "no-merged", "points-at", "verify"});
}

// The table says that branch only reads; this decides for the line at hand. "branch" and "branch
// --list x" read, "branch x" creates and "branch -d x" deletes. D, M and C are asked for by letter
// because their entries have no long name.
base::Error finishBranch(Plan& p, const parsedLine& line) {
  p.write = line.any({"delete", "D", "move", "M", "copy", "C", "set-upstream-to", "unset-upstream", "track",
                      "no-track", "create-reflog", "force"}) ||
            (!line.pos.empty() && !listsOnly(line));
  return {};
}

// Works like finishBranch, with one more exception: -n prints tag messages and so makes a listing.
// "tag -n v1" reads, "tag v1" creates.
base::Error finishTag(Plan& p, const parsedLine& line) {
  p.write = line.any({"delete", "annotate", "sign", "message", "file", "force", "local-user", "edit",
                      "create-reflog"}) ||
            (!line.pos.empty() && !listsOnly(line) && !line.has("n"));
  return {};
}

// One name prints where the reference points; a second one sets it.
base::Error finishSymbolicRef(Plan& p, const parsedLine& line) {
  p.write = line.has("delete") || line.pos.size() >= 2;
  return {};
}

// Both options go on with a rebase whose remaining steps are already stored in the repository, so
// the line itself does not show what will run.
base::Error finishRebase(Plan& p, const parsedLine& line) {
  p.resumesRebase = line.any({"continue", "skip"});
  return {};
}

// The check only reads, except that --lost-found writes the dangling objects it finds into the git
// folder.
base::Error finishFsck(Plan& p, const parsedLine& line) {
  p.write = line.has("lost-found");
  return {};
}

// The arguments are the name and then the URL. Adding a remote just edits the configuration, but
// -f fetches from it at once. The URL is recorded because the name does not exist yet when the
// line is judged.
base::Error finishRemoteAdd(Plan& p, const parsedLine& line) {
  if (line.has("fetch") && line.pos.size() >= 2) {
    p.network = true;
    p.remotes.push_back({line.pos[1].second, line.pos[1].first, false});
  }
  return {};
}

// --auto asks the remote which branch is its HEAD. Naming a branch or deleting the entry stays
// local.
base::Error finishRemoteSetHead(Plan& p, const parsedLine& line) {
  if (line.has("auto") && !line.pos.empty()) {
    p.network = true;
    p.remotes.push_back({line.pos[0].second, line.pos[0].first, false});
  }
  return {};
}

// network is set even if no remote is named; the list of remotes is then just empty.
base::Error eachRemote(Plan& p, const parsedLine& line, bool group) {
  p.network = true;
  for (const auto& [i, a] : line.pos) p.remotes.push_back({a, i, group});
  return {};
}

// With -n git prints what it has stored and does not ask the remote.
base::Error finishRemoteShow(Plan& p, const parsedLine& line) {
  if (line.has("n")) return {};
  return eachRemote(p, line, false);
}

base::Error finishRemotePrune(Plan& p, const parsedLine& line) { return eachRemote(p, line, false); }

// Without names the update counts as one of all remotes. With names each may also be a group,
// hence the true.
base::Error finishRemoteUpdate(Plan& p, const parsedLine& line) {
  if (line.pos.empty()) {
    p.network = true;
    p.allRemotes = true;
    return {};
  }
  return eachRemote(p, line, true);
}

// Only the first argument is a folder: in "worktree add ../wt main" the second names what to check
// out.
base::Error finishWorktreeFirst(Plan& p, const parsedLine& line) {
  if (!line.pos.empty()) addPath(p, line.pos[0].first, line.pos[0].second, true, true);
  return {};
}

// repair takes any number of worktree folders, so each argument is recorded.
base::Error finishWorktreeEach(Plan& p, const parsedLine& line) {
  for (const auto& [i, a] : line.pos) addPath(p, i, a, true, true);
  return {};
}

// The source and the target folder both change, so both are recorded as written.
base::Error finishWorktreeMove(Plan& p, const parsedLine& line) {
  for (size_t k = 0; k < line.pos.size() && k < 2; ++k) addPath(p, line.pos[k].first, line.pos[k].second, true, true);
  return {};
}

// Shared by blame and annotate. ignore-revs-file, S and contents are marked "<", so the files they
// name are recorded as read; C and M take a value only when it is joined, as in "-C40".
constexpr std::string_view kBlameOptions =
    "incremental b root show-stats progress score-debug f|show-name n|show-number p|porcelain line-porcelain c t "
    "l s e|show-email w ignore-rev= ignore-revs-file< color-lines color-by-age minimal S< contents< C? M? L= "
    "abbrev? reverse first-parent since= encoding= date=";

// Shared by "notes append" and "notes edit"; "notes add" writes out the same entries after its own
// f|force.
constexpr std::string_view kNoteMessage =
    "allow-empty m|message= F|file< c|reedit-message= C|reuse-message= stripspace";

// The full list of what Parse accepts, so leaving an entry out refuses it: --upload-pack of fetch
// and --exec of rebase, which make git run a given program, are not listed. An option that names a
// file or a remote needs its "<", ">" or "@", as collectOptionUses learns of it from that mark
// alone. The bool says whether the command writes unless finish decides otherwise. A new command
// that looks into submodules also belongs in kLookIntoSubmodules.
const std::vector<commandSpec>& commandSpecs() {
  // Never destroyed: a detached worker may still start git while the process exits.
  static const auto* const specs = new std::vector<commandSpec>{
      {"add", true,
       "n|dry-run v|verbose f|force u|update renormalize N|intent-to-add A|all ignore-removal refresh "
       "ignore-errors ignore-missing sparse chmod= pathspec-from-file< pathspec-file-nul"},
      {"annotate", false, kBlameOptions},
      {"apply", true,
       "exclude= include= p= add stat numstat summary check index N|intent-to-add cached apply 3|3way "
       "build-fake-ancestor> z C= whitespace= ignore-space-change ignore-whitespace R|reverse unidiff-zero reject "
       "allow-overlap v|verbose q|quiet inaccurate-eof recount directory= allow-empty",
       finishApply},
      {"archive", false,
       "format= prefix= add-file< add-virtual-file= o|output> worktree-attributes v|verbose # l|list remote@"},
      {"blame", false, kBlameOptions},
      {"branch", false,
       "v|verbose q|quiet t|track? u|set-upstream-to= unset-upstream color? r|remotes contains= no-contains= "
       "abbrev? a|all d|delete D m|move M c|copy C l|list show-current create-reflog f|force merged= no-merged= "
       "column? sort= points-at= i|ignore-case format= omit-empty",
       finishBranch},
      {"cat-file", false,
       "e p t s allow-unknown-type use-mailmap mailmap batch? batch-check? batch-command? batch-all-objects buffer "
       "follow-symlinks unordered z filters path="},
      {"check-attr", false, "a|all cached stdin z"},
      {"check-ignore", false, "q|quiet v|verbose stdin z n|non-matching index"},
      {"check-mailmap", false, "stdin"},
      {"checkout", true,
       "b= B= l guess overlay q|quiet progress m|merge conflict= d|detach t|track? f|force orphan= "
       "overwrite-ignore ignore-other-worktrees 2|ours 3|theirs ignore-skip-worktree-bits pathspec-from-file< "
       "pathspec-file-nul"},
      {"cherry", false, "abbrev? v|verbose"},
      {"cherry-pick", true,
       "quit continue abort skip cleanup= n|no-commit e|edit s|signoff m|mainline= rerere-autoupdate strategy= "
       "X|strategy-option= S|gpg-sign? x ff allow-empty allow-empty-message keep-redundant-commits"},
      {"clean", true, "q|quiet n|dry-run f|force d e|exclude= x X"},
      {"clone", true,
       "v|verbose q|quiet progress reject-shallow n|no-checkout checkout l|local hardlinks "
       "o|origin= b|branch= depth= shallow-since= shallow-exclude= single-branch tags server-option= 4|ipv4 "
       "6|ipv6 filter= sparse",
       finishClone},
      {"commit", true,
       "q|quiet v|verbose F|file< author= date= m|message= c|reedit-message= C|reuse-message= fixup= squash= "
       "reset-author trailer= s|signoff t|template< e|edit cleanup= status S|gpg-sign? a|all i|include o|only "
       "n|no-verify verify dry-run short branch ahead-behind porcelain long z|null amend post-rewrite "
       "u|untracked-files? pathspec-from-file< pathspec-file-nul allow-empty allow-empty-message"},
      {"commit-tree", true, "p= m= F< S|gpg-sign?"},
      {"config", false,
       "global system local worktree f|file< blob= get get-all get-regexp get-urlmatch l|list fixed-value "
       "get-color get-colorbool t|type= bool int bool-or-int bool-or-str path expiry-date z|null name-only "
       "no-includes show-origin show-scope default=",
       finishConfig},
      {"count-objects", false, "v|verbose H|human-readable"},
      {"describe", false,
       "contains debug all tags long first-parent abbrev? exact-match candidates= match= exclude= always dirty? "
       "broken?"},
      {"diff", false, "DIFF cached staged merge-base no-index 0 1|base 2|ours 3|theirs", finishDiff},
      {"diff-files", false, "DIFF q 0 1|base 2|ours 3|theirs c cc"},
      {"diff-index", false, "DIFF cached merge-base m"},
      {"diff-tree", false,
       "DIFF r t c cc combined-all-paths root stdin m v commit-id pretty? format= encoding= always merge-base"},
      {"fetch", true,
       "v|verbose q|quiet all set-upstream a|append atomic f|force m|multiple t|tags n prefetch p|prune "
       "P|prune-tags dry-run write-fetch-head k|keep u|update-head-ok progress depth= shallow-since= "
       "shallow-exclude= deepen= unshallow refetch update-shallow refmap= o|server-option= 4|ipv4 6|ipv6 "
       "negotiation-tip= negotiate-only filter= auto-maintenance auto-gc show-forced-updates write-commit-graph "
       "stdin",
       finishFetch},
      {"for-each-ref", false,
       "s|shell p|perl python tcl count= format= color? sort= points-at= merged= no-merged= contains= "
       "no-contains= ignore-case omit-empty"},
      {"format-patch", false,
       "n|numbered N|no-numbered s|signoff stdout cover-letter numbered-files suffix= start-number= "
       "v|reroll-count= filename-max-length= rfc cover-from-description= subject-prefix= o|output-directory> "
       "k|keep-subject binary zero-commit ignore-if-in-upstream add-header= to= cc= from? in-reply-to= attach? "
       "inline? thread? signature= base= signature-file< q|quiet progress interdiff= range-diff= "
       "creation-factor= force-in-body-from REV DIFF",
       finishFormatPatch},
      {"fsck", false,
       "v|verbose unreachable dangling tags root cache reflogs full connectivity-only strict lost-found progress "
       "name-objects",
       finishFsck},
      {"gc", true, "q|quiet prune? cruft aggressive auto force keep-largest-pack"},
      {"grep", false,
       "cached untracked exclude-standard v|invert-match i|ignore-case w|word-regexp a|text I r|recursive "
       "max-depth= E|extended-regexp G|basic-regexp F|fixed-strings P|perl-regexp n|line-number column h H "
       "full-name l|files-with-matches name-only L|files-without-match z|null o|only-matching c|count color? "
       "break heading C|context= B|before-context= A|after-context= threads= # p|show-function "
       "W|function-context f< e= and or not q|quiet all-match m|max-count="},
      {"hash-object", false, "t= w stdin filters literally path=", finishHashObject},
      {"init", true, "shared? q|quiet b|initial-branch= object-format=", finishInit},
      {"log", false, "REV DIFF"},
      {"ls-files", false,
       "z t v f c|cached d|deleted m|modified o|others i|ignored s|stage directory empty-directory eol "
       "u|unmerged resolve-undo k|killed x|exclude= X|exclude-from< exclude-per-directory= exclude-standard "
       "full-name error-unmatch with-tree= abbrev? debug deduplicate sparse format="},
      {"ls-remote", false,
       "q|quiet t|tags h|heads refs get-url sort= exit-code symref o|server-option=", finishLsRemote},
      {"ls-tree", false,
       "d r t z l|long name-only name-status object-only full-name full-tree format= abbrev?"},
      {"merge", true,
       "n stat summary log? squash commit e|edit cleanup= ff ff-only rerere-autoupdate verify-signatures "
       "s|strategy= X|strategy-option= m|message= F|file< into-name= v|verbose q|quiet abort quit continue "
       "allow-unrelated-histories progress S|gpg-sign? autostash overwrite-ignore signoff verify"},
      {"merge-base", false, "a|all octopus independent is-ancestor fork-point"},
      {"mktree", true, "z missing batch"},
      {"mv", true, "v|verbose n|dry-run f|force k sparse"},
      {"name-rev", false, "name-only tags refs= exclude= all stdin annotate-stdin undefined always"},
      {"notes",
       true,
       "",
       nullptr,
       {{"list", false, ""},
        {"show", false, ""},
        {"add", true, "f|force allow-empty m|message= F|file< c|reedit-message= C|reuse-message= stripspace"},
        {"append", true, kNoteMessage},
        {"copy", true, "f|force stdin for-rewrite="},
        {"edit", true, kNoteMessage},
        {"merge", true, "v|verbose q|quiet s|strategy= commit abort"},
        {"remove", true, "ignore-missing stdin"},
        {"prune", true, "n|dry-run v|verbose"},
        {"get-ref", false, ""}},
       "ref=",
       "list"},
      {"pull", true,
       "v|verbose q|quiet progress r|rebase? n stat summary log? signoff? squash commit edit cleanup= ff ff-only "
       "verify verify-signatures autostash s|strategy= X|strategy-option= S|gpg-sign? allow-unrelated-histories "
       "all a|append f|force t|tags p|prune depth= shallow-since= shallow-exclude= deepen= unshallow "
       "update-shallow refmap= o|server-option= 4|ipv4 6|ipv6 negotiation-tip= show-forced-updates set-upstream "
       "dry-run k|keep",
       finishPull},
      {"push", true,
       "v|verbose q|quiet repo@ all branches mirror d|delete tags n|dry-run porcelain f|force force-with-lease? "
       "force-if-includes thin u|set-upstream progress prune verify follow-tags signed? atomic o|push-option= "
       "4|ipv4 6|ipv6",
       finishPush},
      {"range-diff", false, "DIFF creation-factor= dual-color notes? left-only right-only"},
      {"read-tree", true,
       "empty v|verbose m trivial aggressive reset prefix= u exclude-per-directory= i n|dry-run sparse-checkout "
       "q|quiet"},
      {"rebase", true,
       "onto= keep-base verify q|quiet v|verbose n|no-stat stat signoff committer-date-is-author-date "
       "reset-author-date C= ignore-whitespace whitespace= f|force-rebase ff continue skip abort quit edit-todo "
       "show-current-patch apply m|merge i|interactive rerere-autoupdate empty= autosquash update-refs "
       "S|gpg-sign? autostash r|rebase-merges? fork-point s|strategy= X|strategy-option= root "
       "reschedule-failed-exec reapply-cherry-picks",
       finishRebase},
      {"reflog",
       false,
       "",
       nullptr,
       {{"show", false, "REV"},
        {"list", false, ""},
        {"expire", true, "expire= expire-unreachable= rewrite updateref stale-fix n|dry-run verbose all single-worktree"},
        {"delete", true, "rewrite updateref n|dry-run verbose"},
        {"exists", false, ""}},
       "",
       "show"},
      {"remote",
       false,
       "",
       nullptr,
       {{"add", true, "t|track= m|master= f|fetch tags mirror?", finishRemoteAdd},
        {"rename", true, "progress"},
        {"remove", true, ""},
        {"rm", true, ""},
        {"set-head", true, "a|auto d|delete", finishRemoteSetHead},
        {"set-branches", true, "add"},
        {"get-url", false, "push all"},
        {"set-url", true, "push add delete"},
        {"show", false, "n", finishRemoteShow},
        {"prune", true, "n|dry-run", finishRemotePrune},
        {"update", true, "p|prune", finishRemoteUpdate}},
       "v|verbose"},
      {"reset", true,
       "q|quiet refresh mixed soft hard merge keep N|intent-to-add pathspec-from-file< pathspec-file-nul"},
      {"restore", true,
       "s|source= S|staged W|worktree ignore-unmerged overlay q|quiet progress m|merge conflict= 2|ours 3|theirs "
       "ignore-skip-worktree-bits pathspec-from-file< pathspec-file-nul"},
      {"rev-list", false, "REV"},
      {"rev-parse", false,
       "parseopt sq-quote keep-dashdash stop-at-non-option stuck-long verify q|quiet sq not short? abbrev-ref? "
       "symbolic symbolic-full-name all branches? tags? remotes? glob= exclude= exclude-hidden= disambiguate= "
       "local-env-vars path-format? git-dir git-common-dir absolute-git-dir is-inside-git-dir "
       "is-inside-work-tree is-bare-repository is-shallow-repository show-toplevel "
       "show-superproject-working-tree show-cdup show-prefix show-object-format? shared-index-path since= after= "
       "until= before= default= prefix= revs-only no-revs flags no-flags git-path="},
      {"revert", true,
       "quit continue abort skip cleanup= n|no-commit e|edit s|signoff m|mainline= rerere-autoupdate strategy= "
       "X|strategy-option= S|gpg-sign? reference"},
      {"rm", true, "n|dry-run q|quiet cached f|force r ignore-unmatch sparse pathspec-from-file< pathspec-file-nul"},
      {"shortlog", false, "c|committer n|numbered s|summary e|email w? group= format= REV"},
      {"show", false, "REV DIFF"},
      {"show-branch", false,
       "a|all r|remotes color? more? list name current sha1-name merge-base independent topo-order topics sparse "
       "date-order g|reflog?"},
      {"show-ref", false, "tags heads verify head d|dereference s|hash? abbrev? q|quiet exclude-existing?"},
      {"sparse-checkout",
       true,
       "",
       nullptr,
       {{"list", false, ""},
        {"init", true, "cone sparse-index"},
        {"set", true, "cone sparse-index stdin skip-checks"},
        {"add", true, "stdin skip-checks"},
        {"reapply", true, "cone sparse-index"},
        {"disable", true, ""}}},
      {"stash",
       true,
       "",
       nullptr,
       {{"list", false, "REV"},
        {"show", false, "DIFF u|include-untracked only-untracked"},
        {"drop", true, "q|quiet"},
        {"pop", true, "index q|quiet"},
        {"apply", true, "index q|quiet"},
        {"branch", true, ""},
        {"push", true,
         "k|keep-index S|staged u|include-untracked a|all q|quiet m|message= pathspec-from-file< pathspec-file-nul"},
        {"save", true, "k|keep-index S|staged u|include-untracked a|all q|quiet"},
        {"clear", true, ""},
        {"create", true, ""},
        {"store", true, "m|message= q|quiet"}},
       "",
       "push"},
      {"status", false,
       "v|verbose s|short b|branch show-stash ahead-behind porcelain? long z|null u|untracked-files? ignored? "
       "ignore-submodules? column? renames M|find-renames?"},
      {"switch", true,
       "c|create= C|force-create= guess discard-changes q|quiet progress m|merge conflict= d|detach t|track? "
       "f|force orphan= overwrite-ignore ignore-other-worktrees"},
      {"symbolic-ref", false, "q|quiet d|delete short recurse m=", finishSymbolicRef},
      {"tag", false,
       "l|list n? d|delete v|verify a|annotate m|message= F|file< e|edit s|sign cleanup= u|local-user= f|force "
       "create-reflog column? contains= no-contains= merged= no-merged= sort= points-at= format= color? "
       "i|ignore-case omit-empty",
       finishTag},
      {"update-index", true,
       "q ignore-submodules add replace remove unmerged refresh really-refresh cacheinfo= chmod= assume-unchanged "
       "skip-worktree ignore-skip-worktree-entries info-only force-remove z stdin index-info unresolve g|again "
       "ignore-missing verbose clear-resolve-undo index-version= split-index untracked-cache "
       "test-untracked-cache force-untracked-cache force-write-index fsmonitor fsmonitor-valid"},
      {"update-ref", true, "m= d deref z stdin create-reflog"},
      {"var", false, ""},
      {"verify-commit", false, "v|verbose raw"},
      {"verify-tag", false, "v|verbose raw format="},
      {"version", false, "build-options"},
      {"whatchanged", false, "REV DIFF"},
      {"worktree",
       true,
       "",
       nullptr,
       {{"add", true,
         "f|force detach checkout lock reason= b= B= orphan track guess-remote q|quiet", finishWorktreeFirst},
        {"list", false, "porcelain v|verbose expire= z"},
        {"lock", true, "reason=", finishWorktreeFirst},
        {"unlock", true, "", finishWorktreeFirst},
        {"move", true, "f|force", finishWorktreeMove},
        {"prune", true, "n|dry-run v|verbose expire="},
        {"remove", true, "f|force", finishWorktreeFirst},
        {"repair", true, "", finishWorktreeEach}}},
  };
  return *specs;
}

// Tables of the options, built once, by subcommand and by its own subcommands.
struct builtTables {
  // The keys are views of names in commandSpecs, which is never destroyed.
  std::map<std::string_view, optTable> commands;
  // These keys are put together from two names and therefore own their text.
  std::map<std::string, optTable> subs;  // "<command> <sub>"
  // Options allowed between the command and its second-level command, as in "notes --ref=x list".
  // A command without topOptions has an empty table here, which refuses any option in that place.
  std::map<std::string_view, optTable> tops;
};

// The first call builds all tables; C++ runs the initialiser of a local static once even if
// several threads arrive together. The result does not change or go away afterwards, so spec
// pointers in parsed options stay valid.
const builtTables& tables() {
  static const auto* const built = [] {
    auto* b = new builtTables;
    for (const auto& c : commandSpecs()) {
      b->commands.emplace(c.name, makeTable(c.options));
      b->tops.emplace(c.name, makeTable(c.topOptions));
      // Parse puts the same key together for its lookup, with a single space, and at() would throw
      // if the two forms differed.
      for (const auto& s : c.subs) b->subs.emplace(std::string(c.name) + " " + std::string(s.name), makeTable(s.options));
    }
    return b;
  }();
  return *built;
}

// Strategies git carries itself: any other name runs the program git-merge-<name>.
constexpr std::array<std::string_view, 6> kStrategies = {"ort", "recursive", "resolve", "octopus", "ours", "subtree"};

// Subcommands that may look into the working trees of submodules, whose own
// configuration then applies.
constexpr std::array<std::string_view, 29> kLookIntoSubmodules = {
    "add",   "annotate", "apply", "blame",  "checkout", "cherry-pick", "clean",     "commit",   "describe", "diff",
    "diff-files", "diff-index", "grep", "ls-files", "merge", "mv", "pull", "read-tree", "rebase", "reset",
    "restore", "revert", "rm",    "sparse-checkout", "stash", "status", "switch", "update-index", "worktree"};

template <size_t N>
bool among(const std::array<std::string_view, N>& list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// git's own options before the subcommand (git.c reads them by exact text).
base::Error parseGlobals(const std::vector<std::string>& args, Plan& p, size_t& i) {
  // Accepts both "--git-dir x" and "--git-dir=x". The first form moves i on to the value. False
  // means either another option or a value missing at the end of the list; in both cases the
  // caller goes on to its other checks and in the end refuses what none of them knows.
  auto valueOf = [&](std::string_view name, std::string& out, bool& has) -> bool {
    const std::string& a = args[i];
    if (a == name) {
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      has = true;
      return true;
    }
    // The "=" has to follow the name directly, so a longer option that merely begins with the same
    // text does not match.
    if (a.size() > name.size() && a.compare(0, name.size(), name) == 0 && a[name.size()] == '=') {
      out = a.substr(name.size() + 1);
      has = true;
      return true;
    }
    return false;
  };
  // Compared as whole arguments, so none of these passes with a value attached. They leave no
  // trace in the Plan. The array size has to be kept in step with the list.
  static constexpr std::array<std::string_view, 11> kPlain = {
      "--no-pager",         "-p",           "--paginate",          "-P",          "--no-replace-objects",
      "--literal-pathspecs", "--glob-pathspecs", "--noglob-pathspecs", "--icase-pathspecs",
      "--no-optional-locks", "--no-lazy-fetch"};
  // The first argument that is empty or has no leading dash ends the global options and is taken
  // as the command.
  for (; i < args.size() && !args[i].empty() && args[i][0] == '-'; ++i) {
    const std::string& a = args[i];
    // i stays on it, and Parse then reads it as the version command.
    if (a == "-v" || a == "--version") return {};
    // git applies each -C relative to the one before, so their order is kept. Only the form with a
    // separate argument is accepted; "-Cdir" is refused below.
    if (a == "-C") {
      if (i + 1 >= args.size()) return refused(i, a);
      // git skips an empty one.
      if (!args[i + 1].empty()) p.chdirs.push_back(args[i + 1]);
      ++i;
      continue;
    }
    // The namespace needs its value read so that it is not mistaken for the command, but nothing
    // in the Plan depends on it.
    std::string ignored;
    bool none = false;
    // Taken before valueOf can move i on to the value, so that it names the option itself.
    size_t at = i;
    if (valueOf("--git-dir", p.gitDir, p.hasGitDir) || valueOf("--work-tree", p.workTree, p.hasWorkTree) ||
        a == "--bare") {
      // Keeps the first option that says where the repository is; SIZE_MAX stands for none. Parse
      // names this one when it refuses such options for init and clone.
      p.placedAt = std::min(p.placedAt, at);
      continue;
    }
    if (valueOf("--namespace", ignored, none)) continue;
    if (among(kPlain, a)) continue;
    // Anything not matched above ends here, among it "-c", which would set configuration for this
    // run.
    return refused(i, a);
  }
  return {};
}

const subSpec* findSub(const commandSpec& c, std::string_view name) {
  for (const auto& s : c.subs)
    if (s.name == name) return &s;
  return nullptr;
}

}  // namespace

base::Result<Plan> Parse(const std::vector<std::string>& args) {
  // Looks at every argument before anything else is read, so it applies to a commit message as
  // much as to an option. In git's configuration a "!" at the start of an alias value makes it a
  // shell command.
  for (size_t i = 0; i < args.size(); ++i)
    if (args[i].find("=!") != std::string::npos) return base::Errorf("argument {} contains command injection pattern", i);
  Plan p;
  size_t i = 0;
  if (auto err = parseGlobals(args, p, i)) return err;
  // The index of the command, after the global options; it equals args.size() when there is none.
  p.sub = i;
  // git alone, or with global options only, prints its help and needs no repository.
  if (i == args.size()) {
    p.repository = false;
    return p;
  }
  std::string_view command = args[i];
  // Only the name used for the lookup and the Plan changes; the argument stays as written.
  if (command == "-v" || command == "--version") command = "version";
  const auto& specs = commandSpecs();
  auto spec = std::find_if(specs.begin(), specs.end(), [&](const commandSpec& c) { return c.name == command; });
  if (spec == specs.end()) return base::Errorf("argument {}: git command {} is not allowed", i, base::Quote(args[i]));
  p.command = std::string(command);
  // A repository a plugin makes has its git folder named .git, which its file access
  // never writes: a configuration or hooks written there could not reach the user's runs.
  if ((command == "init" || command == "clone") && p.placedAt != SIZE_MAX)
    return refused(p.placedAt, args[p.placedAt]);
  // A first value from the table. The second-level command may replace it, and the finish function
  // after that.
  p.write = spec->write;
  p.submodules = among(kLookIntoSubmodules, command);
  if (command == "version") p.repository = false;
  ++i;

  parsedLine line;
  finisher finish = spec->finish;
  const auto& t = tables();
  // A command without second-level ones is read in one go, with options and other arguments in any
  // order.
  if (spec->subs.empty()) {
    if (auto err = parseLine(args, i, t.commands.at(spec->name), line, false)) return err;
  } else {
    // These options are checked and then dropped, since neither collectOptionUses nor finish sees
    // them. One that names a file or a remote would therefore go unrecorded here.
    parsedLine top;
    const subSpec* sub = nullptr;
    if (auto err = parseLine(args, i, t.tops.at(spec->name), top, true)) {
      // An option of the default subcommand may come first ("stash -m x").
      if (spec->defaultSub.empty()) return err;
      // The failed parse may have moved i, so reading starts again right after the command, this
      // time with the default's options. For "stash -m x" the top table is empty and refuses -m,
      // and push then reads it with its value.
      i = p.sub + 1;
      sub = findSub(*spec, spec->defaultSub);
    } else if (i < args.size() && (sub = findSub(*spec, args[i]))) {
      ++i;
    } else if (!spec->defaultSub.empty()) {
      // The word is no second-level name and is left for the default to read: "reflog main" is
      // parsed as "reflog show main".
      sub = findSub(*spec, spec->defaultSub);
    } else if (i < args.size()) {
      return base::Errorf("argument {}: git {} subcommand {} is not allowed", i, spec->name, base::Quote(args[i]));
    }
    // sub is null only for a command that stands alone and has no default, such as "remote -v".
    // The flags from the table then hold and line stays empty.
    if (sub) {
      p.write = sub->write;
      finish = sub->finish;
      if (auto err = parseLine(args, i, t.subs.at(std::string(spec->name) + " " + std::string(sub->name)), line, false))
        return err;
    }
  }
  // These commands accept strategy names. All uses are checked and not just the last, so "merge -s
  // ours -s foo" is refused at the second -s. An option left without a value has an empty one,
  // which is not in the list either.
  if (among(std::array<std::string_view, 5>{"merge", "pull", "rebase", "cherry-pick", "revert"}, command)) {
    // git tries every strategy named.
    for (const auto& o : line.opts)
      if (o.spec->name == "strategy" && !o.negated && !among(kStrategies, o.value))
        return base::Errorf("argument {}: git merge strategy {} is not allowed", o.index, base::Quote(o.value));
  }
  collectOptionUses(p, line);
  // Runs last so that it can override the write flag set above: "branch x" starts as reading and
  // ends as writing.
  if (finish)
    if (auto err = finish(p, line)) return err;
  return p;
}

}  // namespace zuv::git::pluginargs
