/*
 * Fetches translation catalogs for plugins and keeps the English catalogs they were made from in a
 * disk cache, one file per commit. An update resolves a repository's head commit, reads the plugin
 * manifest at that commit, then downloads and parses one catalog for each installed locale. Where
 * a manifest entry names a source commit, its English text comes from the cache or, failing that,
 * from a download that is decoded before it is stored. The same cache can be filled ahead of time
 * from a manifest. Requests take their hosts from one process-wide endpoints value, so tests
 * replace it before they start a fetch.
 */
#include "plugin/language_sources.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/random.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/beneath.h"
#include "base/file.h"
#include "base/oserror.h"
#include "base/text.h"
#include "i18n/i18n.h"

namespace zuv::plugin {
namespace {

base::Error tooLarge() { return base::Errorf("language data exceeds {} bytes", kMaxLanguageData); }

}  // namespace

// The commit becomes part of a file name and of a URL. Plain hex digits leave no room for a slash
// or dots, and refusing upper case gives each commit a single cache name.
bool validSourceCommit(std::string_view commit) {
  if (commit.size() != 40) return false;
  for (char c : commit)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

base::Result<std::string> readLanguageData(int fd, std::string_view name) {
  std::string out;
  char chunk[65536];
  while (out.size() <= kMaxLanguageData) {
    // Asks for at most one byte past the limit. With exactly kMaxLanguageData bytes read, the loop
    // runs once more for a single byte: end of file means the data fits, a byte means it is too
    // large.
    long n = base::ReadSome(fd, chunk, std::min(sizeof chunk, kMaxLanguageData + 1 - out.size()));
    if (n < 0) return base::PathError("read", name, errno);
    if (n == 0) break;
    out.append(chunk, static_cast<size_t>(n));
  }
  if (out.size() > kMaxLanguageData) return tooLarge();
  return out;
}

base::Result<std::string> ReadLanguageData(const std::string& path) {
  // One byte over the limit, so that the size check can tell an oversized file from one that just
  // fits.
  auto data = base::ReadRegularFile(path, kMaxLanguageData + 1);
  if (!data.ok()) return data.error();
  if (data->size() > kMaxLanguageData) return tooLarge();
  return std::move(*data);
}

base::Result<std::string> ReadLanguageSource(const std::string& base, const std::string& commit) {
  if (!validSourceCommit(commit))
    return base::Errorf("invalid English source commit {}", base::Quote(commit));
  base::UniqueFd root(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return base::PathError("open", base, errno);
  // O_NONBLOCK keeps the open from hanging if the name turns out to be a FIFO with no writer.
  auto fd = base::OpenBeneath(root.get(), "languages/sources/" + commit + ".json", O_RDONLY | O_NONBLOCK);
  if (!fd.ok()) return fd.error();
  struct stat st {};
  // The check is made on the open descriptor, so the file examined is the one that is read, even
  // if the name is replaced meanwhile.
  if (::fstat(fd->get(), &st) != 0) return base::PathError("stat", commit, errno);
  if (!S_ISREG(st.st_mode)) return base::Errorf("{}.json: not a regular file", commit);
  // Reads block as usual once it is known to be a regular file.
  ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK);
  return readLanguageData(fd->get(), commit + ".json");
}

namespace {

// Built on first use and shared by languageEndpoints and SetLanguageEndpointsForTesting; a
// reference handed out earlier sees the replaced value.
LanguageEndpoints& endpoints() {
  static LanguageEndpoints e = DefaultLanguageEndpoints();
  return e;
}

// Tracks how deep the path is and refuses it as soon as it climbs above its start. "a/../b" passes
// (depth 1, 0, 1), while "a/../../b" fails at the second "..", where the depth would be -1. Empty,
// absolute and backslash paths are refused outright.
bool localRelative(std::string_view p) {
  if (p.empty() || p[0] == '/' || p.find('\\') != std::string_view::npos) return false;
  int depth = 0;
  size_t from = 0;
  for (;;) {
    size_t slash = p.find('/', from);
    std::string_view part = p.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      depth++;
    }
    if (slash == std::string_view::npos) break;
    from = slash + 1;
  }
  return true;
}

// Path elements joined with "/", "." and ".." resolved (the caller checked they stay
// inside).
std::string joinClean(std::string_view a, std::string_view b) {
  // The parts are views into a and b and are copied only when out is built. Both paths feed the
  // same list: "plugins/./x/" and "i18n/../de.json" give "plugins/x/de.json", and an empty a gives
  // just b.
  std::vector<std::string_view> parts;
  for (std::string_view s : {a, b}) {
    size_t from = 0;
    while (from <= s.size()) {
      size_t slash = s.find('/', from);
      std::string_view part = s.substr(from, slash == std::string_view::npos ? std::string_view::npos : slash - from);
      if (part == "..") {
        if (!parts.empty()) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      if (slash == std::string_view::npos) break;
      from = slash + 1;
    }
  }
  std::string out;
  for (auto p : parts) {
    if (!out.empty()) out += '/';
    out += p;
  }
  return out;
}

// The part goes into a request URL, where "." and ".." would act as path steps. The cast is needed
// because std::isalnum is undefined for negative char values.
bool repoPart(std::string_view s) {
  if (s.empty() || s == "." || s == "..") return false;
  for (char c : s)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '_' && c != '-') return false;
  return true;
}

base::Error sourceDir(int root, const char* dir) {
  // EEXIST is accepted at first because the entry may be a directory from an earlier run. The
  // lstat below then settles what it really is, without following a symlink.
  if (::mkdirat(root, dir, 0755) != 0 && errno != EEXIST) return base::PathError("mkdir", dir, errno);
  struct stat st {};
  if (::fstatat(root, dir, &st, AT_SYMLINK_NOFOLLOW) != 0) return base::PathError("lstat", dir, errno);
  if (!S_ISDIR(st.st_mode)) return base::Error::New("English source directory must not be a symlink");
  return {};
}

// Writes to a temporary name and renames it into place, so a reader finds either no file, the old
// one or the complete new one. Both names are in the same directory, which keeps the rename within
// one file system.
base::Error cacheSource(const std::string& base, const std::string& commit, const std::string& data) {
  std::error_code ec;
  std::filesystem::create_directories(base, ec);
  if (ec) return base::PathError("mkdir", base, ec.value());
  base::UniqueFd root(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return base::PathError("open", base, errno);
  // Parent first, because mkdirat doesn't create missing parents.
  for (const char* d : {"languages", "languages/sources"})
    if (auto err = sourceDir(root.get(), d)) return err;
  auto token = randomBase32Token();
  if (!token.ok()) return token.error();
  const std::string tmp = "languages/sources/.tmp-" + *token;
  // O_EXCL makes the open fail rather than reuse an existing file; the random token keeps
  // concurrent writers on separate names.
  base::UniqueFd fd(::openat(root.get(), tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return base::PathError("open", tmp, errno);
  auto err = base::WriteAll(fd.get(), data);
  // A write error may surface only at close, so its result counts before the rename. release()
  // gives up ownership first, so that the descriptor isn't closed a second time by fd.
  if (!err && ::close(fd.release()) != 0) err = base::PathError("close", tmp, errno);
  const std::string dest = "languages/sources/" + commit + ".json";
  if (!err && ::renameat(root.get(), tmp.c_str(), root.get(), dest.c_str()) != 0)
    err = base::PathError("rename", tmp, errno);
  // Reached after a failed write, close or rename; the temporary file is removed so that failures
  // don't pile up in the cache.
  if (err) ::unlinkat(root.get(), tmp.c_str(), 0);
  return err;
}

}  // namespace

base::Result<std::string> randomBase32Token() {
  unsigned char raw[17];  // 130 bits for 26 characters
  size_t got = 0;
  while (got < sizeof raw) {
    // getrandom may return fewer bytes than asked or be interrupted by a signal, hence the loop.
    ssize_t n = ::getrandom(raw + got, sizeof raw - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return base::PathError("getrandom", "", errno);
    }
    got += static_cast<size_t>(n);
  }
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  for (int i = 0; i < 26; i++) {
    int bit = i * 5;
    // Takes 5 bits from a 16-bit window over two neighbouring bytes. For i = 1, bit is 5, so bytes
    // 0 and 1 are shifted right by 6, leaving bits 5 to 9. The last round (bit 125) reads bytes 15
    // and 16, the end of raw.
    unsigned v = (static_cast<unsigned>(raw[bit / 8]) << 8 | raw[bit / 8 + 1]) >> (11 - bit % 8);
    out += kAlphabet[v & 31];
  }
  return out;
}

LanguageEndpoints DefaultLanguageEndpoints() {
#ifdef ZUV_LANGUAGE_TEST_ENDPOINTS
  return {"https://127.0.0.1:1", "https://127.0.0.1:1", "quillorbex/zuv"};
#else
  return {"https://api.github.com", "https://raw.githubusercontent.com", "quillorbex/zuv"};
#endif
}

const LanguageEndpoints& languageEndpoints() { return endpoints(); }
void SetLanguageEndpointsForTesting(LanguageEndpoints e) { endpoints() = std::move(e); }

LanguageClient DefaultLanguageClient() {
  return [](const net::Request& r) {
    // The request is copied because r is const. The timeout and redirect settings replace whatever
    // the caller set; an unfollowed redirect then fails the callers' test for status 200.
    net::Request req = r;
    req.Timeout = std::chrono::seconds(10);
    req.FollowRedirects = false;
    return net::Do(req);
  };
}

base::Result<std::string> fetchLanguageData(const base::Context& ctx, const LanguageClient& client,
                                            const std::string& url) {
  net::Request req;
  req.URL = url;
  req.Ctx = ctx;
  // One byte over the limit, so the size check below can recognise a body that is too large.
  req.MaxBody = kMaxLanguageData + 1;
  auto resp = client(req);
  if (!resp.ok()) return resp.error();
  if (resp->Status != 200) return base::Errorf("language download returned status {}", resp->Status);
  if (resp->Body.size() > kMaxLanguageData) return tooLarge();
  return std::move(resp->Body);
}

base::Result<std::string> loadLanguageSource(const base::Context& ctx, const LanguageClient& client,
                                             const std::string& base, const std::string& commit) {
  if (!validSourceCommit(commit) || base.empty())
    return base::Error::New("invalid English source cache configuration");
  // A cached file that is missing, unreadable or no longer decodes is not an error: it is
  // downloaded again and the rename in cacheSource replaces it.
  if (auto cached = ReadLanguageSource(base, commit); cached.ok() && i18n::DecodeMessages(*cached).ok())
    return std::move(*cached);
  const auto& e = languageEndpoints();
  auto data = fetchLanguageData(ctx, client, e.Raw + "/" + e.Program + "/" + commit + "/internal/i18n/en.json");
  if (!data.ok()) return data.error();
  // Decoded before it is cached, so a body that isn't a valid catalog never reaches the disk.
  if (auto m = i18n::DecodeMessages(*data); !m.ok()) return base::Error::Wrap("English source", m.error());
  // A failed cache write fails the whole load, although the data is already in memory.
  if (auto err = cacheSource(base, commit, *data)) return err;
  return std::move(*data);
}

// Stops at the first failure; sources cached before that stay on disk and are found by the next
// attempt.
base::Error prepareLanguageSources(const base::Context& ctx, const std::string& base, const Manifest& m) {
  auto client = DefaultLanguageClient();
  for (const auto& l : m.Languages) {
    if (l.SourceCommit.empty()) continue;
    auto got = loadLanguageSource(ctx, client, base, l.SourceCommit);
    if (!got.ok()) return got.error();
  }
  return {};
}

std::optional<std::array<uint64_t, 3>> releaseNumbers(std::string_view v) {
  if (!v.empty() && v[0] == 'v') v.remove_prefix(1);
  // Suffixes are cut before splitting, so the dots in "-rc.1" aren't taken for version separators.
  v = v.substr(0, v.find('-'));
  v = v.substr(0, v.find('+'));
  std::array<uint64_t, 3> out{};
  for (size_t i = 0; i < 3; i++) {
    size_t dot = v.find('.');
    if ((i < 2) != (dot != std::string_view::npos)) return std::nullopt;
    std::string_view part = v.substr(0, dot);
    if (part.empty()) return std::nullopt;
    auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), out[i]);
    // The whole part must be consumed, which refuses "3x"; a number too large for uint64_t is
    // reported through ec.
    if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
    v = dot == std::string_view::npos ? std::string_view() : v.substr(dot + 1);
  }
  return out;
}

// A translation whose release can't be read counts as outdated, but only once the running version
// has been read. The arrays compare number by number, so 1.9.9 is older than 1.10.0, and a
// pre-release equals its release because suffixes are dropped.
bool LanguageNeedsUpdate(std::string_view running, std::string_view translation) {
  auto r = releaseNumbers(running);
  if (!r) return false;
  auto t = releaseNumbers(translation);
  if (!t) return true;
  return *t < *r;
}

base::Result<std::string> languageRepository(std::string_view address) {
  constexpr std::string_view kWeb = "https://github.com/", kSSH = "git@github.com:";
  const auto publicError = [] { return base::Error::New("language updates require a public GitHub repository"); };
  std::string_view rest;
  if (address.rfind(kWeb, 0) == 0) {
    rest = address.substr(kWeb.size());
  } else if (address.rfind(kSSH, 0) == 0) {
    rest = address.substr(kSSH.size());
  } else {
    return publicError();
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  if (rest.size() >= 4 && rest.substr(rest.size() - 4) == ".git") rest.remove_suffix(4);
  size_t slash = rest.find('/');
  // Exactly one slash must remain, so an address that leads deeper into a repository is refused.
  if (slash == std::string_view::npos || rest.find('/', slash + 1) != std::string_view::npos) return publicError();
  std::string_view owner = rest.substr(0, slash), name = rest.substr(slash + 1);
  if (!repoPart(owner) || !repoPart(name)) return base::Error::New("invalid language repository");
  return std::string(owner) + "/" + std::string(name);
}

base::Result<LanguageUpdate> FetchLanguageUpdate(const base::Context& ctx, const LanguageClient& client,
                                                 std::string_view running, const LanguageUpdateRequest& req) {
  auto repo = languageRepository(req.Repo);
  if (!repo.ok()) return repo.error();
  // An empty path means the repository's root. It is let through here because localRelative
  // refuses empty text.
  if (!req.RepoPath.empty() && !localRelative(req.RepoPath))
    return base::Error::New("invalid language repository path");
  const auto& e = languageEndpoints();

  net::Request head;
  head.URL = e.API + "/repos/" + *repo + "/commits/HEAD";
  head.Ctx = ctx;
  head.MaxBody = kMaxLanguageData + 1;
  auto headResp = client(head);
  if (!headResp.ok()) return headResp.error();
  if (headResp->Status != 200) return base::Errorf("language download returned status {}", headResp->Status);
  // The false argument turns exceptions off; a parse error yields a discarded value instead.
  auto headDoc = nlohmann::json::parse(headResp->Body, nullptr, false);
  if (headDoc.is_discarded() || !headDoc.is_object()) return base::Error::New("decode head commit: invalid JSON");
  auto sha = headDoc.find("sha");
  if (sha == headDoc.end() || !sha->is_string() || !validSourceCommit(sha->get<std::string>()))
    return base::Error::New("invalid repository commit");
  const std::string commit = sha->get<std::string>();
  // The manifest and catalogs are all read at this commit, so they belong together even if the
  // head moves during the update.
  const std::string rawBase = e.Raw + "/" + *repo + "/" + commit + "/";

  auto manifestData = fetchLanguageData(ctx, client, rawBase + joinClean(req.RepoPath, "plugin.zuv.json"));
  if (!manifestData.ok()) return manifestData.error();
  auto doc = nlohmann::json::parse(*manifestData, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return base::Error::New("decode language manifest: invalid JSON");
  std::map<std::string, Language> byLocale;
  if (auto it = doc.find("languages"); it != doc.end() && !it->is_null()) {
    if (!it->is_array()) return base::Error::New("decode language manifest: languages is not a list");
    for (const auto& entry : *it) {
      if (!entry.is_object()) return base::Error::New("invalid language update manifest");
      Language l;
      for (auto [key, field] : {std::pair{"locale", &l.Locale}, std::pair{"name", &l.Name}, std::pair{"path", &l.Path},
                                std::pair{"sourceCommit", &l.SourceCommit}, std::pair{"zuvVersion", &l.ZUVVersion}}) {
        auto f = entry.find(key);
        // An absent or null field leaves its string empty, and the checks below decide whether
        // that is allowed. Any other type rejects the manifest.
        if (f == entry.end() || f->is_null()) continue;
        if (!f->is_string()) return base::Error::New("invalid language update manifest");
        *field = f->get<std::string>();
      }
      auto locale = i18n::NormalizeLocale(l.Locale);
      // One bad entry rejects the whole manifest, even for a locale that isn't installed.
      // locale.ok() is tested before *locale is read. A source commit may be left out, but one
      // that is given must be valid.
      if (l.Locale.empty() || !locale.ok() || *locale == "en" || l.Name.empty() || !localRelative(l.Path) ||
          (!l.SourceCommit.empty() && !validSourceCommit(l.SourceCommit)))
        return base::Error::New("invalid language update manifest");
      // Stored in normalized form, so two spellings of one locale are caught as duplicates.
      l.Locale = *locale;
      if (byLocale.count(l.Locale)) return base::Errorf("duplicate language update locale {}", base::Quote(l.Locale));
      byLocale.emplace(l.Locale, std::move(l));
    }
  }

  LanguageUpdate out;
  for (const auto& installed : req.Installed) {
    // installed.Locale is looked up as it stands, so it has to be in normalized form already.
    auto it = byLocale.find(installed.Locale);
    if (it == byLocale.end()) return base::Errorf("updated manifest no longer provides {}", installed.Locale);
    const Language& next = it->second;
    // One locale that isn't ready yields an empty update, dropping files already collected, so the
    // installed locales move together or not at all. The release is tested separately because
    // LanguageNeedsUpdate returns false whenever the running version can't be read.
    if (!releaseNumbers(next.ZUVVersion) || LanguageNeedsUpdate(running, next.ZUVVersion)) return LanguageUpdate{};
    auto data = fetchLanguageData(ctx, client, rawBase + joinClean(req.RepoPath, next.Path));
    if (!data.ok()) return data.error();
    std::string source;
    if (!next.SourceCommit.empty()) {
      auto s = loadLanguageSource(ctx, client, req.CacheBase, next.SourceCommit);
      if (!s.ok()) return s.error();
      source = std::move(*s);
    }
    // Parsed only as a check against the English source, which is empty when no commit is named;
    // the downloaded bytes are kept unchanged.
    if (auto c = i18n::ParseCatalog(*data, source); !c.ok()) return c.error();
    // Named after the installed locale, whatever the file's path in the repository is.
    out.Files[installed.Locale + ".json"] = std::move(*data);
    out.Languages.push_back(next);
  }
  return out;
}

}  // namespace zuv::plugin
