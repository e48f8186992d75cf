#include "highlight/catalog.h"

#include <algorithm>
#include <shared_mutex>

#include "base/text.h"
#include "config/fileio.h"
#include "textmate/grammars/grammars.h"

namespace zuv::highlight {
namespace {

namespace grammars = textmate::grammars;

std::string_view baseNameOf(std::string_view p) {
  size_t slash = p.find_last_of('/');
  return slash == std::string_view::npos ? p : p.substr(slash + 1);
}

grammarRef EmbeddedRef(const grammars::GrammarInfo& i) { return {i.ScopeName, i.DisplayName, i.ID, false}; }

void addRef(std::map<std::string, grammarRef>& m, std::string_view key, const grammarRef& ref) {
  std::string k = base::LowerASCII(base::TrimASCIISpace(key));
  if (k.empty()) return;
  m.emplace(std::move(k), ref);
}

bool namesOtherEmbedded(std::string_view name, const std::string& scope) {
  auto info = grammars::InfoForID(name);
  if (!info) info = grammars::InfoForAlias(name);
  return info && info->ScopeName != scope;
}

const std::map<std::string, std::string, std::less<>>& ExtraFileNames() {
  static const std::map<std::string, std::string, std::less<>> m = {
      {"gemfile", "ruby"},  {"rakefile", "ruby"}, {"guardfile", "ruby"},      {"podfile", "ruby"},
      {"vagrantfile", "ruby"}, {"brewfile", "ruby"}, {"jenkinsfile", "groovy"}};
  return m;
}

std::shared_ptr<grammarCatalog> NewCatalog(std::map<std::string, textmate::RawGrammarPtr> raws) {
  auto c = std::make_shared<grammarCatalog>();
  textmate::RegistryOptions o;
  auto shared = std::make_shared<const std::map<std::string, textmate::RawGrammarPtr>>(std::move(raws));
  o.LoadGrammar = [shared](const std::string& scope) -> base::Result<textmate::RawGrammarPtr> {
    if (auto it = shared->find(scope); it != shared->end()) return it->second;
    return grammars::Load(scope);
  };
  o.HasGrammar = [shared](const std::string& scope) { return shared->count(scope) || grammars::Has(scope); };
  c->registry = textmate::Registry::NewRegistry(std::move(o));
  return c;
}

std::shared_mutex g_mu;
std::shared_ptr<const grammarCatalog>& catalogSlot() {
  static std::shared_ptr<const grammarCatalog> c = NewCatalog({});
  return c;
}

}  // namespace

std::shared_ptr<const grammarCatalog> currentCatalog() {
  std::shared_lock lock(g_mu);
  return catalogSlot();
}

std::vector<base::Error> SetExternalGrammars(const std::vector<ExternalGrammar>& list) {
  std::vector<base::Error> errs;
  std::map<std::string, textmate::RawGrammarPtr> raws;
  std::map<std::string, grammarRef> fileTypes, languages;
  std::vector<grammarRef> external;
  for (const auto& e : list) {
    auto text = config::ReadFile(e.Path);
    if (!text.ok()) {
      errs.push_back(base::Wrapf(text.error(), "grammar {}", e.Path));
      continue;
    }
    auto raw = textmate::ParseRawGrammar(*text);
    if (!raw.ok()) {
      errs.push_back(base::Wrapf(raw.error(), "grammar {}", e.Path));
      continue;
    }
    const std::string& scope = (*raw)->ScopeName;
    if (raws.count(scope)) continue;
    raws[scope] = *raw;
    size_t dot = scope.rfind('.');
    std::string shortName = dot == std::string::npos ? scope : scope.substr(dot + 1);
    bool borrowed = namesOtherEmbedded(shortName, scope);
    grammarRef ref{scope, e.Language, "", false};
    if (ref.language.empty()) ref.language = (*raw)->Name;
    if (ref.language.empty()) {
      ref.language = shortName;
      ref.borrowedName = borrowed;
    }
    ref.languageID = base::LowerASCII(base::TrimASCIISpace(ref.language));
    if (auto row = grammars::InfoForScope(scope); row && e.Language.empty()) ref.languageID = row->ID;
    external.push_back(ref);
    const auto& types = e.FileTypes.empty() ? (*raw)->FileTypes : e.FileTypes;
    auto strip = [](std::string_view t) { return !t.empty() && t[0] == '.' ? t.substr(1) : t; };
    for (const auto& t : types) addRef(fileTypes, strip(t), ref);
    if (!ref.borrowedName) addRef(languages, ref.language, ref);
    if (!borrowed) addRef(languages, shortName, ref);
    for (const auto& t : types) addRef(languages, strip(t), ref);
  }
  auto c = NewCatalog(std::move(raws));
  c->fileTypes = std::move(fileTypes);
  c->languages = std::move(languages);
  c->external = std::move(external);
  std::unique_lock lock(g_mu);
  catalogSlot() = std::move(c);
  return errs;
}

std::optional<grammarRef> grammarCatalog::externalForFilename(std::string_view name) const {
  if (fileTypes.empty()) return std::nullopt;
  std::string n = base::LowerASCII(name);
  if (auto it = fileTypes.find(n); it != fileTypes.end()) return it->second;
  std::string_view rest = n;
  if (!rest.empty() && rest[0] == '.') {
    rest.remove_prefix(1);
    if (auto it = fileTypes.find(std::string(rest)); it != fileTypes.end()) return it->second;
  }
  for (size_t dot; (dot = rest.find('.')) != std::string_view::npos;) {
    rest.remove_prefix(dot + 1);
    if (auto it = fileTypes.find(std::string(rest)); it != fileTypes.end()) return it->second;
  }
  return std::nullopt;
}

std::optional<grammarRef> grammarCatalog::forFilename(std::string_view base) const {
  std::string n(base);
  while (true) {
    if (auto r = externalForFilename(n)) return r;
    if (auto info = grammars::InfoForFilename(n)) return EmbeddedRef(*info);
    if (auto it = ExtraFileNames().find(base::LowerASCII(n)); it != ExtraFileNames().end()) {
      if (auto info = grammars::InfoForID(it->second)) return EmbeddedRef(*info);
      return std::nullopt;
    }
    std::string shorter = n;
    for (const char* suffix : {".bak", ".orig", ".old", "~"}) {
      std::string_view s = suffix;
      if (shorter.size() >= s.size() && shorter.compare(shorter.size() - s.size(), s.size(), s) == 0)
        shorter.resize(shorter.size() - s.size());
    }
    if (shorter == n || shorter.empty()) return std::nullopt;
    n = std::move(shorter);
  }
}

std::optional<grammarRef> grammarCatalog::forLanguage(std::string_view t) const {
  const std::string key = base::LowerASCII(base::TrimASCIISpace(t));
  for (const auto& r : external)
    if (r.scopeName == t) return r;
  if (auto info = grammars::InfoForScope(t)) return EmbeddedRef(*info);
  for (const auto& r : external)
    if (r.languageID == key && !r.borrowedName) return r;
  if (auto it = languages.find(key); it != languages.end()) return it->second;
  if (auto info = grammars::InfoForID(t)) return EmbeddedRef(*info);
  if (auto info = grammars::InfoForAlias(t)) return EmbeddedRef(*info);
  return std::nullopt;
}

std::string shebangLanguage(std::string_view line) {
  if (line.substr(0, 2) != "#!") return {};
  std::vector<std::string_view> fields;
  std::string_view rest = line.substr(2);
  const char* ws = " \t\n\r\f\v";
  while (true) {
    size_t b = rest.find_first_not_of(ws);
    if (b == std::string_view::npos) break;
    rest.remove_prefix(b);
    size_t e = rest.find_first_of(ws);
    fields.push_back(rest.substr(0, e));
    if (e == std::string_view::npos) break;
    rest.remove_prefix(e);
  }
  if (fields.empty()) return {};
  std::string prog(baseNameOf(fields[0]));
  if (prog == "env") {
    size_t i = 1;
    while (i < fields.size() && (fields[i] == "-S" || fields[i] == "--split-string" || fields[i] == "-i" ||
                                 fields[i] == "--ignore-environment" || fields[i].find('=') != std::string_view::npos))
      i++;
    if (i >= fields.size() || fields[i][0] == '-') return {};
    prog = std::string(baseNameOf(fields[i]));
  }
  if (prog == "ksh" || prog == "dash") return "shellscript";
  if (prog == "node" || prog == "nodejs") return "javascript";
  if (prog.rfind("python", 0) == 0) {
    while (!prog.empty() && (std::isdigit(static_cast<unsigned char>(prog.back())) || prog.back() == '.'))
      prog.pop_back();
  }
  return prog;
}

std::optional<grammarRef> grammarCatalog::forLines(std::string_view path, const std::vector<std::string>& lines) const {
  if (auto r = forFilename(baseNameOf(path))) return r;
  if (lines.empty()) return std::nullopt;
  std::string lang = shebangLanguage(lines[0]);
  if (lang.empty()) return std::nullopt;
  return forLanguage(lang);
}

std::vector<Language> Languages() {
  auto c = currentCatalog();
  std::vector<Language> out;
  for (const auto& r : c->external) out.push_back({r.scopeName, r.language});
  for (const auto& info : grammars::Infos()) {
    bool user = std::any_of(c->external.begin(), c->external.end(),
                            [&](const grammarRef& r) { return r.scopeName == info.ScopeName; });
    if (!user) out.push_back({info.ScopeName, info.DisplayName});
  }
  std::stable_sort(out.begin(), out.end(), [](const Language& a, const Language& b) {
    std::string la = base::LowerASCII(a.Name), lb = base::LowerASCII(b.Name);
    return la != lb ? la < lb : a.ID < b.ID;
  });
  return out;
}

std::string DetectLanguageID(std::string_view path, const std::vector<std::string>& lines) {
  auto r = currentCatalog()->forLines(path, lines);
  if (!r) return {};
  if (r->languageID == "tsx") return "typescriptreact";
  if (r->languageID == "jsx") return "javascriptreact";
  return r->languageID;
}

}  // namespace zuv::highlight
