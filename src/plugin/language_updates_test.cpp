/*
 * Exercises release comparison, repository addresses, the cache of English sources kept by commit,
 * and the update that fetches a plugin's translations. Most download tests put a fakeHost behind
 * the client, then check the result and, where it matters, which addresses were asked. Two tests
 * use a live local server instead, one for redirects and one for cancellation. The endpoints are
 * process-wide, so they are set before a download that needs them and put back to the defaults
 * afterwards.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <thread>

#include "base/tempdir.h"
#include "plugin/language_sources.h"

namespace zuv::plugin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kUpdateCommit(40, 'a');
const std::string kSource = R"({"menu.file": "File"})";

// Answers from a table of address to (status, body); anything else is a 404.
struct fakeHost {
  std::map<std::string, std::pair<int, std::string>> answers;
  std::vector<std::string> asked;
  // The returned function holds a pointer to this fakeHost, so the host must outlive the client
  // and stay at its address. In return, a test can change answers or clear asked after making the
  // client and the next request sees it.
  LanguageClient client() {
    return [this](const net::Request& r) -> base::Result<net::Response> {
      asked.push_back(r.URL);
      net::Response resp;
      auto it = answers.find(r.URL);
      resp.Status = it == answers.end() ? 404 : it->second.first;
      // The body is cut at the request's MaxBody. The "too large" case serves kMaxLanguageData + 1
      // bytes and expects the size error even after this cut.
      if (it != answers.end()) resp.Body = it->second.second.substr(0, r.MaxBody);
      return resp;
    };
  }
};

// Sets the endpoints for one scope. The destructor restores them, so a test that leaves early
// through a failed ASSERT doesn't pass its endpoints on to the next one.
struct endpointsForTest {
  endpointsForTest() { SetLanguageEndpointsForTesting({"https://api.test", "https://raw.test", "me/zuv"}); }
  ~endpointsForTest() { SetLanguageEndpointsForTesting(DefaultLanguageEndpoints()); }
};

TEST(LanguageRelease, NumbersAndNeedsUpdate) {
  // A leading v, leading zeros and a suffix after the third number are accepted; "01.2.3" gives 1,
  // 2, 3.
  for (const char* ok : {"v1.2.3", "1.2.3-beta.1+build.5", "01.2.3"}) EXPECT_TRUE(releaseNumbers(ok)) << ok;
  for (const char* bad : {"1.2", "1.2.3.4", "1.-2.3", "dev", "", "1..3", "V1.2.3"}) EXPECT_FALSE(releaseNumbers(bad)) << bad;
  EXPECT_EQ(*releaseNumbers("01.2.3"), (std::array<uint64_t, 3>{1, 2, 3}));
  // When the running release has no numbers, no update is due, not even for a translation without
  // a release.
  EXPECT_FALSE(LanguageNeedsUpdate("dev", ""));
  // The numbers are compared from the left: 1.3.9 is older than 1.4.0 because 3 < 4, whatever the
  // last number says. An empty release counts as older than 1.4.0. The suffix carries no weight,
  // so 1.4.0-rc1 needs no update.
  for (const char* older : {"", "1.3.9", "0.9.9"}) EXPECT_TRUE(LanguageNeedsUpdate("1.4.0", older)) << older;
  for (const char* newer : {"1.4.0", "2.0.0", "1.4.0-rc1"}) EXPECT_FALSE(LanguageNeedsUpdate("1.4.0", newer)) << newer;
}

TEST(LanguageRepository, Forms) {
  for (const char* a : {"https://github.com/o/n", "https://github.com/o/n/", "https://github.com/o/n.git",
                        "git@github.com:o/n.git"}) {
    auto r = languageRepository(a);
    ASSERT_TRUE(r.ok()) << a;
    EXPECT_EQ(*r, "o/n");
  }
  // An address of the wrong form, host or scheme gets one message; a GitHub address whose owner or
  // name is not acceptable gets another.
  for (const char* a : {"https://github.com/o/n/tree/main", "https://gitlab.com/o/n", "http://github.com/o/n"})
    EXPECT_EQ(languageRepository(a).error().message(), "language updates require a public GitHub repository") << a;
  for (const char* a : {"https://github.com/o/..", "https://github.com/o$/n"})
    EXPECT_EQ(languageRepository(a).error().message(), "invalid language repository") << a;
}

TEST(LanguageSourceCache, DownloadsWhatIsMissingOrBroken) {
  endpointsForTest ep;
  base::TempDir dir("zuv-lsrc");
  fakeHost host;
  const std::string url = "https://raw.test/me/zuv/" + kUpdateCommit + "/internal/i18n/en.json";
  host.answers[url] = {200, kSource};
  auto client = host.client();

  // The commit becomes part of a file name and an address, so the loader, the reader and the
  // validator must all refuse the same values: upper case, 39 characters and 41 characters.
  for (const std::string& bad : {std::string(40, 'A'), std::string(39, 'a'), std::string(41, 'a')}) {
    EXPECT_EQ(loadLanguageSource(base::Context::Background(), client, dir.path(), bad).error().message(),
              "invalid English source cache configuration");
    EXPECT_FALSE(ReadLanguageSource(dir.path(), bad).ok());
    EXPECT_FALSE(validSourceCommit(bad));
  }

  // Missing, then corrupt, then over-large: each time downloaded and cached again.
  const std::string cached = dir.Join("languages/sources/" + kUpdateCommit + ".json");
  for (const std::string& before : {std::string(), std::string("[1]"), std::string(kMaxLanguageData + 1, ' ')}) {
    // The empty first entry writes nothing, so the first round starts without a cached file. The
    // later rounds overwrite the good copy that the round before them left.
    if (!before.empty()) dir.WriteFile("languages/sources/" + kUpdateCommit + ".json", before);
    host.asked.clear();
    auto got = loadLanguageSource(base::Context::Background(), client, dir.path(), kUpdateCommit);
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(*got, kSource);
    // Exactly one request per round: a broken cache file causes one download, not a retry.
    EXPECT_EQ(host.asked, std::vector<std::string>{url});
    EXPECT_EQ(*ReadLanguageSource(dir.path(), kUpdateCommit), kSource);
  }
  // Cached and valid: no download.
  host.asked.clear();
  EXPECT_TRUE(loadLanguageSource(base::Context::Background(), client, dir.path(), kUpdateCommit).ok());
  EXPECT_TRUE(host.asked.empty());
  // Storing a source must leave no temporary file next to the cached one.
  for (const auto& e : fs::directory_iterator(dir.Join("languages/sources")))
    EXPECT_EQ(e.path().filename().string().rfind(".tmp-", 0), std::string::npos);

  // A sources folder that is a link is refused; a download that is not a catalog too.
  base::TempDir other("zuv-lsrc2");
  fs::create_directories(other.Join("languages"));
  // The link's target is never created, so the refusal has to come from looking at the link itself
  // and not at what it points to.
  fs::create_directory_symlink(dir.Join("elsewhere"), other.Join("languages/sources"));
  EXPECT_EQ(loadLanguageSource(base::Context::Background(), client, other.path(), kUpdateCommit).error().message(),
            "English source directory must not be a symlink");
  // The body is valid JSON but an array instead of an object. The fresh folder has no cached copy,
  // which forces the download to happen.
  host.answers[url] = {200, "[]"};
  base::TempDir fresh("zuv-lsrc3");
  auto bad = loadLanguageSource(base::Context::Background(), client, fresh.path(), kUpdateCommit);
  // A match at position 0 tests the prefix only, as the rest of the message comes from the parser.
  EXPECT_EQ(bad.error().message().rfind("English source: ", 0), 0u) << bad.error().message();
}

// A plugin repository at commit kHead with a manifest and two translations.
struct repo {
  endpointsForTest ep;
  base::TempDir cache{"zuv-lupd"};
  fakeHost host;
  // The file addresses contain this commit, so an answer is found only if the code first resolves
  // HEAD and then reads the files at that commit.
  const std::string head = std::string(40, 'b');
  std::string raw(const std::string& path) { return "https://raw.test/o/n/" + head + "/" + path; }
  repo() {
    host.answers["https://api.test/repos/o/n/commits/HEAD"] = {200, R"({"sha": ")" + head + R"(", "x": 1})"};
    manifest(R"([{"locale": "fr", "name": "Français", "path": "lang/fr.json", "zuvVersion": "1.4.0"},
                 {"locale": "de", "name": "Deutsch", "path": "lang/de.json", "zuvVersion": "1.4.0"}])");
    host.answers[raw("sub/lang/fr.json")] = {200, R"({"menu.file": "Fichier"})"};
    host.answers[raw("sub/lang/de.json")] = {200, R"({"menu.file": "Datei"})"};
  }
  // Replaces the manifest answer. A test case calls it again after the constructor, and the later
  // text wins.
  void manifest(const std::string& languages) {
    host.answers[raw("sub/plugin.zuv.json")] = {200, R"({"name": "p", "languages": )" + languages + "}"};
  }
  // Asks for an update as release 1.4.0 with the given locales installed at 1.3.0, so with the
  // constructor's manifest an update is due.
  base::Result<LanguageUpdate> fetch(std::vector<std::string> locales = {"fr"}) {
    LanguageUpdateRequest req{"https://github.com/o/n", "sub", cache.path(), {}};
    for (const auto& l : locales) req.Installed.push_back({l, l, "lang/" + l + ".json", "", "1.3.0"});
    return FetchLanguageUpdate(base::Context::Background(), host.client(), "1.4.0", req);
  }
};

TEST(LanguageUpdates, FetchesTheInstalledLocalesOnly) {
  repo r;
  auto got = r.fetch();
  ASSERT_TRUE(got.ok()) << got.error().message();
  // The file is read from sub/lang/fr.json but is keyed by "fr.json", without the folders.
  EXPECT_EQ(got->Files, (std::map<std::string, std::string>{{"fr.json", R"({"menu.file": "Fichier"})"}}));
  ASSERT_EQ(got->Languages.size(), 1u);
  EXPECT_EQ(got->Languages[0].Locale, "fr");
  // Dropping the German file from the result would not be enough: it must not be requested at all.
  for (const auto& a : r.host.asked) EXPECT_EQ(a.find("de.json"), std::string::npos);
}

TEST(LanguageUpdates, RefusedOrEmptyUpdates) {
  struct Case {
    const char* name;
    std::function<void(repo&)> setup;
    std::string want;  // "" : an empty update without error
    std::vector<std::string> locales = {"fr"};
  };
  // Each case changes one answer of a new repo. In "older release" the manifest offers 1.3.9,
  // which is above the installed 1.3.0 but below the running 1.4.0, and the outcome is an empty
  // update instead of an error. A faulty manifest, head or file fails the whole update.
  const std::vector<Case> cases = {
      {"older release", [](repo& r) { r.manifest(R"([{"locale": "fr", "name": "F", "path": "f.json", "zuvVersion": "1.3.9"}])"); }, ""},
      {"unparsable release", [](repo& r) { r.manifest(R"([{"locale": "fr", "name": "F", "path": "f.json", "zuvVersion": "soon"}])"); }, ""},
      {"dropped locale", [](repo& r) { r.manifest("[]"); }, "updated manifest no longer provides fr"},
      {"path out of the repository", [](repo& r) { r.manifest(R"([{"locale": "fr", "name": "F", "path": "../x"}])"); },
       "invalid language update manifest"},
      {"english", [](repo& r) { r.manifest(R"([{"locale": "en", "name": "E", "path": "e.json"}])"); },
       "invalid language update manifest"},
      {"repeated locale",
       [](repo& r) {
         // Locales are compared without regard to case, so FR repeats fr even though its name and
         // path differ.
         r.manifest(R"([{"locale": "fr", "name": "F", "path": "a.json"}, {"locale": "FR", "name": "G", "path": "b.json"}])");
       },
       "duplicate language update locale \"fr\""},
      {"too large",
       [](repo& r) { r.host.answers[r.raw("sub/lang/fr.json")] = {200, std::string(kMaxLanguageData + 1, ' ')}; },
       "language data exceeds 2097152 bytes"},
      {"bad head", [](repo& r) { r.host.answers["https://api.test/repos/o/n/commits/HEAD"] = {200, R"({"sha": "HEAD"})"}; },
       "invalid repository commit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    repo r;
    c.setup(r);
    auto got = r.fetch(c.locales);
    if (c.want.empty()) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_TRUE(got->empty());
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), c.want);
    }
  }
  LanguageUpdateRequest req{"https://github.com/o/n", "../up", "", {}};
  // The temporary repo lives until the end of this full expression, which keeps the host behind
  // its client valid during the call.
  EXPECT_EQ(FetchLanguageUpdate(base::Context::Background(), repo().host.client(), "1.4.0", req).error().message(),
            "invalid language repository path");
}

TEST(LanguageUpdates, TheDefaultClientFollowsNoRedirect) {
  httplib::Server srv;
  // Nothing is expected to listen on port 1, so a client that followed the redirect would report a
  // failed connection and not status 302.
  srv.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("http://127.0.0.1:1/x"); });
  // Binding before the thread starts gives the test its port; only the listening happens on the
  // thread.
  int port = srv.bind_to_any_port("127.0.0.1");
  std::thread th([&] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::sleep_for(1ms);
  auto got = fetchLanguageData(base::Context::Background(), DefaultLanguageClient(),
                               "http://127.0.0.1:" + std::to_string(port) + "/moved");
  // The server is stopped and its thread joined before anything is checked, because destroying a
  // joinable std::thread terminates the process.
  srv.stop();
  th.join();
  EXPECT_EQ(got.error().message(), "language download returned status 302");
}

// A quit stops the manager's context: a download of a translation's English source
// that the server never answers ends with it instead of waiting for its time limit.
TEST(LanguageSourceCache, PreparationEndsWithItsContext) {
  httplib::Server srv;
  std::atomic<bool> asked{false}, release{false};
  // Holds every request open until release is set. Setting asked first tells the test that a
  // download is in flight, so the cancel hits a running request and not one that has yet to start.
  srv.Get(R"(/.*)", [&](const httplib::Request&, httplib::Response& res) {
    asked = true;
    while (!release) std::this_thread::sleep_for(1ms);
    res.status = 500;
  });
  int port = srv.bind_to_any_port("127.0.0.1");
  std::thread th([&] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::sleep_for(1ms);
  // The port is known only at run time, so the endpoints are set here by hand and must be restored
  // by hand below.
  SetLanguageEndpointsForTesting({"http://127.0.0.1:1", "http://127.0.0.1:" + std::to_string(port), "me/zuv"});
  base::TempDir dir("zuv-lsrc");
  Manifest m;
  m.Languages.push_back(Language{"fr", "Français", "fr.json", kUpdateCommit, "1.0.0"});
  auto [ctx, cancel] = base::WithCancel(base::Context::Background());
  base::Error err;
  // The context is copied into the lambda by name because C++17 lambdas can't capture a structured
  // binding. The thread writes err and the test reads it only after the join, so it needs no lock.
  std::thread prep([&, ctx = ctx] { err = prepareLanguageSources(ctx, dir.path(), m); });
  while (!asked) std::this_thread::sleep_for(1ms);
  cancel.Cancel();
  // The handler is still holding the request at this point, so the join can return early only
  // because of the cancel.
  prep.join();
  // The handler has to be let go before the server stops, or the join of its thread would wait for
  // it forever.
  release = true;
  srv.stop();
  th.join();
  SetLanguageEndpointsForTesting(DefaultLanguageEndpoints());
  EXPECT_TRUE(err.Is(base::ErrCanceled())) << err.message();
}

}  // namespace
}  // namespace zuv::plugin
