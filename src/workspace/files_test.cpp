/*
 * Runs the listing on real folders while controlling which programs can be found. A test builds
 * its folder first, often a git repository from makeProject, then creates a ToolEnv that narrows
 * PATH, and calls ListFiles or the walk directly. That order matters, because realProgram has to
 * look up the real tools before PATH is replaced. Results are mostly compared as relative paths
 * through rels.
 */
#include "workspace/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "base/exec.h"
#include "base/process.h"
#include "base/tempdir.h"

namespace zuv::workspace {
namespace {

namespace fs = std::filesystem;

// Where the real program lives, looked up on the PATH the tests started with.
std::string realProgram(const std::string& name) {
  // The first answer is kept for the whole run, so a program must first be asked for while the
  // original PATH is in force; later calls work under any PATH.
  static std::map<std::string, std::string> found;
  auto it = found.find(name);
  if (it == found.end()) it = found.emplace(name, base::LookPath(name).value_or("")).first;
  return it->second;
}

void runGit(const std::string& dir, std::vector<std::string> args) {
  base::Command c;
  c.Program = realProgram("git");
  c.Args = std::move(args);
  c.Dir = dir;
  auto r = base::Run(c);
  // A fatal assertion only leaves this function, so a failed git step is reported but the calling
  // test carries on.
  ASSERT_FALSE(r.Err) << r.Err.message();
}

// A PATH holding links to only the given programs (others may be stand-ins written into
// bin()), a temporary HOME and no system git configuration; restored afterwards.
class ToolEnv {
 public:
  explicit ToolEnv(std::initializer_list<const char*> programs) {
    fs::create_directories(bin());
    // The links must be made before PATH is replaced below, since realProgram may still have to
    // search it.
    for (const char* p : programs) fs::create_symlink(realProgram(p), bin() + "/" + p);
    save("PATH", bin());
    save("HOME", home_.path());
    save("GIT_CONFIG_NOSYSTEM", "1");
  }
  ~ToolEnv() {
    // Undone last-first, so a variable saved twice would end with its oldest value. No stored
    // value means the variable was unset, and it is unset again rather than left empty. This runs
    // before the members are destroyed, so PATH and HOME stop pointing at the temporary folders
    // before those go.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }
  std::string bin() const { return dir_.Join("bin"); }

 private:
  void save(const char* name, const std::string& value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name, value.c_str(), 1);
  }
  base::TempDir dir_, home_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// rg lists from several threads in no fixed order, so names are sorted by default; passing false
// keeps the order given, for tests of the walk's own order.
std::vector<std::string> rels(const std::vector<File>& files, bool sorted = true) {
  std::vector<std::string> out;
  for (const auto& f : files) out.push_back(f.Rel);
  if (sorted) std::sort(out.begin(), out.end());
  return out;
}

// proj: a repository with a tracked source file, hidden files, a hidden folder and an
// ignored log.
std::string makeProject(const base::TempDir& t) {
  std::string proj = t.Join("proj");
  t.WriteFile("proj/src/a.c", "int a;\n");
  t.WriteFile("proj/.env", "K=V\n");
  t.WriteFile("proj/.github/x", "x\n");
  t.WriteFile("proj/.gitignore", "*.log\n");
  t.WriteFile("proj/build.log", "log\n");
  runGit(proj, {"init", "-q", "."});
  // Adding everything leaves build.log out because .gitignore names it, while the hidden files
  // become tracked. So git lists the hidden files whatever its ignore switch, and visiblePath must
  // drop them.
  runGit(proj, {"add", "-A"});
  return proj;
}

TEST(ListFiles, EveryStrategyAppliesTheVisibilitySwitches) {
  struct Case {
    std::initializer_list<const char*> tools;
    bool walk;  // the fall-back walk itself, with git there for its ignored set
    FileVisibility vis;
    std::vector<std::string> want;
  };
  const std::vector<std::string> plain{"src/a.c"}, hidden{".env", ".github/x", ".gitignore", "src/a.c"},
      ignored{"build.log", "src/a.c"};
  // The visibility pair is {ShowHidden, ShowGitIgnored}, and {} turns both off. With walk set, git
  // supplies only the ignored set. In the last case nothing can supply one, so build.log appears
  // although ignored files are switched off.
  const Case cases[] = {
      {{"rg", "git"}, false, {}, plain}, {{"rg", "git"}, false, {true, false}, hidden},
      {{"rg", "git"}, false, {false, true}, ignored},
      {{"git"}, false, {}, plain},       {{"git"}, false, {true, false}, hidden},
      {{"git"}, false, {false, true}, ignored},
      {{"git"}, true, {}, plain},        {{"git"}, true, {true, false}, hidden},
      {{"git"}, true, {false, true}, ignored},
      // Neither program: the walk without an ignored set.
      {{}, false, {}, ignored},
  };
  base::TempDir t;
  std::string proj = makeProject(t);
  for (const auto& c : cases) {
    ToolEnv env(c.tools);
    auto files = c.walk ? listFilesWalkDir(base::Context::Background(), proj, "", c.vis)
                        : ListFiles(base::Context::Background(), {proj}, c.vis);
    SCOPED_TRACE(::testing::Message() << "tools " << c.tools.size() << " walk " << c.walk << " hidden " << c.vis.ShowHidden << " ignored "
                                    << c.vis.ShowGitIgnored);
    EXPECT_EQ(rels(files), c.want);
  }
}

TEST(ListFiles, SeveralRootsPrefixTheirBaseName) {
  base::TempDir t;
  std::string proj = makeProject(t);
  t.WriteFile("lib/b.h", "");
  ToolEnv env({"rg", "git"});
  auto one = ListFiles(base::Context::Background(), {proj}, {});
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one[0], (File{"src/a.c", proj + "/src/a.c"}));
  auto two = ListFiles(base::Context::Background(), {proj, t.Join("lib")}, {});
  EXPECT_EQ(rels(two), (std::vector<std::string>{"lib/b.h", "proj/src/a.c"}));
}

TEST(ListFiles, RgFindingNothingIsAnAnswer) {
  base::TempDir t;
  std::string proj = t.Join("proj");
  t.WriteFile("proj/only.txt", "x\n");
  t.WriteFile("proj/.gitignore", "only.txt\n");
  runGit(proj, {"init", "-q", "."});
  // Force is needed because .gitignore names the file, which is now both tracked and ignored. rg
  // goes by the ignore rules and finds nothing, while git lists it as tracked, so the empty result
  // below shows that git was not asked after rg's answer.
  runGit(proj, {"add", "-f", "only.txt"});
  {
    ToolEnv env({"rg", "git"});
    EXPECT_TRUE(ListFiles(base::Context::Background(), {proj}, {}).empty());
  }
  ToolEnv env({"git"});
  EXPECT_EQ(rels(ListFiles(base::Context::Background(), {proj}, {})), (std::vector<std::string>{"only.txt"}));
}

TEST(ListFiles, WalkPrunesSkipsLinksAndSpecialFiles) {
  base::TempDir t;
  std::string root = t.Join("w");
  t.WriteFile("w/b.txt", "");
  t.WriteFile("w/node_modules/m.js", "");
  t.WriteFile("w/__pycache__/c.pyc", "");
  t.WriteFile("w/sub/z.txt", "");
  fs::create_directory_symlink(root + "/sub", root + "/dirlink");
  fs::create_symlink(root + "/b.txt", root + "/filelink");
  fs::create_symlink(root + "/missing", root + "/broken");
  // A FIFO is neither folder, regular file nor link, so it exercises the walk's Kind::Other
  // branch.
  ASSERT_EQ(mkfifo((root + "/fifo").c_str(), 0600), 0);
  // Without git there is no ignored set, so node_modules and __pycache__ are left out by their
  // names alone.
  ToolEnv env({});

  auto files = listFilesWalkDir(base::Context::Background(), root, "", {});
  // Left unsorted to check the walk's order. dirlink is not entered, so z.txt shows up once, and
  // broken is dropped because its target cannot be found.
  EXPECT_EQ(rels(files, false), (std::vector<std::string>{"b.txt", "filelink", "sub/z.txt"}));
  ASSERT_EQ(files.size(), 3u);
  // A linked file is listed under the link's path, not its target's.
  EXPECT_EQ(files[1].Abs, root + "/filelink");

  // Showing ignored files also lets in the two folders otherwise skipped by name; "_" sorts before
  // "b" in byte order.
  files = listFilesWalkDir(base::Context::Background(), root, "", {false, true});
  EXPECT_EQ(rels(files, false),
            (std::vector<std::string>{"__pycache__/c.pyc", "b.txt", "filelink", "node_modules/m.js", "sub/z.txt"}));
}

TEST(ListFiles, WalkStopsAtItsLimitInWalkOrder) {
  base::TempDir t;
  std::string root = t.Join("w");
  fs::create_directories(root + "/d");
  // n is 100001, so n / 2 is 50000: files 0 to 49999 go into d and 50000 to 100000 into the root.
  // d is walked first, so index 50000 holds f050000, the last kept is f099999 and only f100000 is
  // cut.
  const size_t n = kMaxWalkFiles + 1;
  // Half in a subfolder that sorts first, so the cut falls in the root's own files.
  for (size_t i = 0; i < n; i++) {
    char name[32];
    // Six padded digits make byte order equal number order; "." places the file in the root
    // itself.
    snprintf(name, sizeof name, "%s/f%06zu", i < n / 2 ? "d" : ".", i);
    std::ofstream(root + "/" + name).put('x');
  }
  ToolEnv env({});
  auto files = listFilesWalkDir(base::Context::Background(), root, "", {});
  ASSERT_EQ(files.size(), kMaxWalkFiles);
  EXPECT_EQ(files.front().Rel, "d/f000000");
  EXPECT_EQ(files[n / 2].Rel, "f050000");
  EXPECT_EQ(files.back().Rel, "f099999");
}

// A process that has ended but was not yet reaped keeps its /proc entry with state Z, so that
// counts as gone too. Splitting at blanks works because the command name here, "(sleep)", holds
// none.
bool gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  if (!stat) return true;
  std::string pidText, comm, state;
  stat >> pidText >> comm >> state;
  return state == "Z";
}

TEST(ListFiles, CancellingKillsTheListingProgramsGroup) {
  base::TempDir t;
  t.WriteFile("proj/a.c", "");
  ToolEnv env({});
  std::string pidFile = t.Join("pid");
  {
    // The block closes the stream before the script is run: its text must be flushed, and Linux
    // refuses to execute a file that is open for writing.
    std::ofstream rg(env.bin() + "/rg");
    rg << "#!/bin/sh\n/bin/sleep 30 &\necho $! > " << pidFile << "\nwait\n";
  }
  chmod((env.bin() + "/rg").c_str(), 0755);

  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  std::thread canceller([&] {
    // Waits up to 5 seconds for the pid file. The shell creates the file before echo writes to it,
    // so another 50 ms lets the number arrive.
    for (int i = 0; i < 500 && !fs::exists(pidFile); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    cancel();
  });
  auto start = std::chrono::steady_clock::now();
  auto files = ListFiles(ctx, {t.Join("proj")}, {});
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_TRUE(files.empty());
  // The child sleeps for 30 seconds, so ending within 10 shows that the listing was cut short and
  // not waited out.
  EXPECT_LT(took, std::chrono::seconds(10));

  pid_t sleeper = 0;
  std::ifstream(pidFile) >> sleeper;
  ASSERT_GT(sleeper, 0);
  // A killed process may take a moment to disappear, so it gets up to 2 seconds.
  for (int i = 0; i < 200 && !gone(sleeper); i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(gone(sleeper));
}

TEST(ListFiles, GitNeverRunsTheFoldersFileSystemMonitor) {
  base::TempDir t;
  std::string proj = makeProject(t);
  std::string hook = t.Join("hook"), marker = t.Join("marker");
  {
    std::ofstream h(hook);
    h << "#!/bin/sh\n: > " << marker << "\n";
  }
  chmod(hook.c_str(), 0755);
  // Set only after makeProject, whose plain git calls could run the hook themselves and leave the
  // marker.
  runGit(proj, {"config", "core.fsmonitor", hook});
  ToolEnv env({"git"});
  EXPECT_EQ(rels(ListFiles(base::Context::Background(), {proj}, {})), (std::vector<std::string>{"src/a.c"}));
  EXPECT_FALSE(fs::exists(marker));
}

TEST(VisiblePath, Rules) {
  struct Case {
    const char* rel;
    bool hidden, want;
  };
  const Case cases[] = {
      {"src/a.c", false, true},   {"", false, false},         {".git/config", true, false},
      {"a/.git/x", true, false},  {".github/x", false, false}, {".github/x", true, true},
      {"a/.env", false, false},   {".gitignore", true, true},  {"a//b", false, true},
  };
  for (const auto& c : cases) EXPECT_EQ(visiblePath(c.rel, {c.hidden, false}), c.want) << c.rel;
}

}  // namespace
}  // namespace zuv::workspace
