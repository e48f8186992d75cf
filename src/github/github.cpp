#include "github/github.h"

#include <fmt/format.h>
#include <signal.h>

#include <charconv>
#include <climits>
#include <nlohmann/json.hpp>

#include "base/exec.h"
#include "base/process.h"
#include "base/text.h"
#include "config/json_bind.h"
#include "git/runner.h"

namespace zuv::github {

namespace {

struct GHFile {
  std::string path;
  std::string status;
};
void BindFields(config::json::Fields& f, GHFile& x) { f.Add("path", x.path).Add("status", x.status); }

struct GHPR {
  std::string title;
  std::string body;
  int number = 0;
  std::vector<GHFile> files;
};
void BindFields(config::json::Fields& f, GHPR& x) {
  f.Add("title", x.title).Add("body", x.body).Add("number", x.number).Add("files", x.files);
}

struct GHRefs {
  std::string baseRefOid;
  std::string headRefOid;
};
void BindFields(config::json::Fields& f, GHRefs& x) {
  f.Add("baseRefOid", x.baseRefOid).Add("headRefOid", x.headRefOid);
}

template <class T>
base::Error DecodeJSON(std::string_view text, T& out) {
  config::json::Value v;
  if (auto e = config::json::Parse(text, v)) return e;
  return config::json::Decode(v, out);
}

// A context that can end runs gh in a process group of its own, killed when it ends.
base::RunResult RunGH(std::vector<std::string> args, const base::Context* ctx = nullptr) {
  base::Command c;
  c.Program = "gh";
  c.Args = std::move(args);
  if (ctx) {
    c.Ctx = *ctx;
    c.OwnGroup = true;
  }
  return base::Run(c);
}

std::string Slug(const std::string& owner, const std::string& repo) { return owner + "/" + repo; }

std::string StatusLetter(const std::string& s) {
  if (s == "added" || s == "copied") return "A";
  if (s == "deleted") return "D";
  if (s == "renamed") return "R";
  return "M";
}

bool Unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

base::Result<std::string> EscapeSegment(std::string_view seg) {
  if (seg.empty() || seg == "." || seg == "..")
    return base::Errorf("invalid path segment {}", base::Quote(seg));
  std::string out;
  for (unsigned char c : seg) {
    if (Unreserved(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

}  // namespace

bool IsGHInstalled() { return base::LookPath("gh").ok(); }

base::Result<PRURL> ParsePRURL(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  url = url.substr(0, url.find('?'));
  url = url.substr(0, url.find('#'));
  std::vector<std::string_view> parts;
  size_t i = 0;
  for (;;) {
    size_t j = url.find('/', i);
    parts.push_back(url.substr(i, j == std::string_view::npos ? std::string_view::npos : j - i));
    if (j == std::string_view::npos) break;
    i = j + 1;
  }
  for (size_t k = 2; k + 1 < parts.size(); ++k) {
    if (parts[k] != "pull") continue;
    std::string_view n = parts[k + 1];
    // Only a plain positive number: a sign would reach gh as an option.
    int num = 0;
    bool digits = !n.empty() && n.find_first_not_of("0123456789") == std::string_view::npos;
    auto [p, ec] = std::from_chars(n.data(), n.data() + n.size(), num);
    if (!digits || ec != std::errc() || p != n.data() + n.size() || num < 1)
      return base::Errorf("invalid PR number: {}", n);
    return PRURL{std::string(parts[k - 2]), std::string(parts[k - 1]), num};
  }
  return base::Errorf("could not parse PR URL: {}", url);
}

namespace {

base::Error cloneRepo(const base::Context* ctx, const std::string& repository, const std::string& destination) {
  if (repository.starts_with("-")) return base::Errorf("invalid repository {}", base::Quote(repository));
  std::string dest = destination;
  if (dest.starts_with("-")) dest = "./" + dest;
  base::Command c;
  c.Program = "gh";
  c.Args = {"repo", "clone", repository, dest};
  c.EnvAdd = {"GIT_TERMINAL_PROMPT=0"};
  c.Mode = base::Capture::Combined;
  if (ctx) {
    c.Ctx = *ctx;
    c.Detach = true;
    c.OwnGroup = true;
    c.CancelSignal = SIGTERM;
  }
  base::RunResult r = base::Run(c);
  if (!r.Err) return {};
  if (ctx && ctx->Done()) return ctx->Err();
  return base::Error::WithCause(
      git::RedactURLUserInfo(fmt::format("{}: {}", r.Err.message(), git::TrimSpace(r.Output))), r.Err);
}

}  // namespace

base::Error CloneRepo(const std::string& repository, const std::string& destination) {
  return cloneRepo(nullptr, repository, destination);
}

base::Error CloneRepoContext(const base::Context& ctx, const std::string& repository, const std::string& destination) {
  return cloneRepo(&ctx, repository, destination);
}

namespace {

base::Result<PRInfo> fetchPRInfo(const base::Context* ctx, const std::string& owner, const std::string& repo,
                                 int number) {
  if (number < 1) return base::Errorf("invalid PR number: {}", number);
  base::RunResult view = RunGH({"pr", "view", std::to_string(number), "--repo", Slug(owner, repo), "--json",
                                "title,body,number,files"},
                               ctx);
  if (view.Err) return base::Wrapf(view.Err, "gh pr view failed");
  GHPR pr;
  if (auto e = DecodeJSON(view.Output, pr)) return base::Wrapf(e, "parse gh output");

  // Names travel as GraphQL variables, never spliced into the query text.
  base::RunResult refs = RunGH({"api", "graphql", "-f",
                                "query=query($owner: String!, $name: String!, $number: Int!) { repository(owner: "
                                "$owner, name: $name) { pullRequest(number: $number) { baseRefOid headRefOid } } }",
                                "-f", "owner=" + owner, "-f", "name=" + repo, "-F",
                                "number=" + std::to_string(number), "--jq", ".data.repository.pullRequest"},
                               ctx);
  if (refs.Err) return base::Wrapf(refs.Err, "gh graphql failed");
  GHRefs r;
  if (auto e = DecodeJSON(refs.Output, r)) return base::Wrapf(e, "parse graphql output");

  PRInfo info;
  info.Owner = owner;
  info.Repo = repo;
  info.Number = pr.number;
  info.Title = pr.title;
  info.Body = pr.body;
  info.BaseSHA = r.baseRefOid;
  info.HeadSHA = r.headRefOid;
  for (const GHFile& f : pr.files) info.Files.push_back({f.path, StatusLetter(f.status)});
  return info;
}

base::Result<std::string> fetchPRDiff(const base::Context* ctx, const std::string& owner, const std::string& repo,
                                      int number) {
  if (number < 1) return base::Errorf("invalid PR number: {}", number);
  base::RunResult r = RunGH({"pr", "diff", std::to_string(number), "--repo", Slug(owner, repo)}, ctx);
  if (r.Err) return base::Wrapf(r.Err, "gh pr diff failed");
  return std::move(r.Output);
}

}  // namespace

base::Result<PRInfo> FetchPRInfo(const std::string& owner, const std::string& repo, int number) {
  return fetchPRInfo(nullptr, owner, repo, number);
}
base::Result<PRInfo> FetchPRInfoContext(const base::Context& ctx, const std::string& owner, const std::string& repo,
                                        int number) {
  return fetchPRInfo(&ctx, owner, repo, number);
}
base::Result<std::string> FetchPRDiff(const std::string& owner, const std::string& repo, int number) {
  return fetchPRDiff(nullptr, owner, repo, number);
}
base::Result<std::string> FetchPRDiffContext(const base::Context& ctx, const std::string& owner,
                                             const std::string& repo, int number) {
  return fetchPRDiff(&ctx, owner, repo, number);
}

base::Result<std::string> ContentsEndpoint(const std::string& owner, const std::string& repo,
                                           const std::string& path, const std::string& ref) {
  auto o = EscapeSegment(owner);
  if (!o.ok()) return o.error();
  auto n = EscapeSegment(repo);
  if (!n.ok()) return n.error();
  std::string escaped;
  size_t i = 0;
  for (;;) {
    size_t j = path.find('/', i);
    auto seg = EscapeSegment(std::string_view(path).substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (!seg.ok()) return seg.error();
    if (!escaped.empty()) escaped.push_back('/');
    escaped += *seg;
    if (j == std::string::npos) break;
    i = j + 1;
  }
  return fmt::format("repos/{}/{}/contents/{}?ref={}", *o, *n, escaped, base::QueryEscape(ref));
}

base::Result<std::string> FetchFileContent(const std::string& owner, const std::string& repo,
                                           const std::string& path, const std::string& ref) {
  return FetchFileContentContext(base::Context::Background(), owner, repo, path, ref);
}

base::Result<std::string> FetchFileContentContext(const base::Context& ctx, const std::string& owner,
                                                  const std::string& repo, const std::string& path,
                                                  const std::string& ref) {
  auto endpoint = ContentsEndpoint(owner, repo, path, ref);
  if (!endpoint.ok()) return base::Wrapf(endpoint.error(), "gh api contents failed");
  base::Command c;
  c.Program = "gh";
  c.Args = {"api", *endpoint, "-H", "Accept: application/vnd.github.raw+json"};
  c.Ctx = ctx;
  c.OwnGroup = true;
  base::RunResult r = base::Run(c);
  if (r.Err) return base::Wrapf(r.Err, "gh api contents failed");
  return std::move(r.Output);
}

}  // namespace zuv::github
