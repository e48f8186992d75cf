#include <fmt/format.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "i18n/cached.h"
#include "i18n/embedded.h"
#include "i18n/i18n.h"
#include "i18n/template.h"
#include "jsonrpc/json.h"

namespace zuv::i18n {
namespace {

// The catalog in force. Catalogs once set are never freed, so a view handed out by
// Text stays valid after the catalog is replaced; a process sets only a few.
std::atomic<const Catalog*> g_current{nullptr};
std::atomic<uint64_t> g_generation{0};
std::mutex g_kept_mu;
std::vector<std::shared_ptr<const Catalog>>& Kept() {
  static auto* kept = new std::vector<std::shared_ptr<const Catalog>>;
  return *kept;
}

[[noreturn]] void englishBroken(std::string_view why) {
  std::fprintf(stderr, "i18n: decode English catalog: %.*s\n", static_cast<int>(why.size()), why.data());
  std::abort();
}

// Every start needs it before its first frame: read with the flat reader, about a
// millisecond sooner than through a document of nodes.
const Catalog& BuildEnglish() {
  auto* cat = new Catalog;
  const base::EmbeddedFile* f = base::FindEmbedded(EmbeddedCatalogs(), "en.json");
  if (!f) englishBroken("en.json is not embedded");
  auto doc = jsonrpc::json::Doc::Parse(std::string(f->data));
  if (!doc.ok()) englishBroken(doc.error().message());
  const jsonrpc::json::View root = (*doc)->Root();
  if (root.kind() != jsonrpc::json::Kind::kObject) englishBroken("not an object");
  cat->messages.reserve(root.Size());
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (it.value().kind() != jsonrpc::json::Kind::kString) englishBroken(it.Key() + " is not a string");
    cat->messages.insert_or_assign(it.Key(), it.value().Str());
  }
  return *cat;
}

}  // namespace

const Catalog& English() {
  static const Catalog& en = BuildEnglish();
  return en;
}

void SetCatalog(std::shared_ptr<const Catalog> catalog) {
  const Catalog* raw = catalog.get();
  if (catalog) {
    std::lock_guard lock(g_kept_mu);
    Kept().push_back(std::move(catalog));
  }
  g_current.store(raw, std::memory_order_release);
  g_generation.fetch_add(1, std::memory_order_acq_rel);
}

uint64_t CatalogGeneration() { return g_generation.load(std::memory_order_acquire); }

std::string_view CachedText::Get() {
  // Read before the lookup: a catalog set in between moves it again, and the next call
  // looks up anew.
  const uint64_t g = CatalogGeneration();
  if (lookups_ == 0 || g != generation_) {
    text_ = Text(key_);
    generation_ = g;
    ++lookups_;
  }
  return text_;
}

std::string_view Text(std::string_view key) {
  const Catalog* cur = g_current.load(std::memory_order_acquire);
  if (cur) {
    if (auto it = cur->messages.find(key); it != cur->messages.end()) return it->second;
  }
  const Catalog& en = English();
  if (auto it = en.messages.find(key); it != en.messages.end()) return it->second;
  return key;
}

std::string TextString(std::string_view key) { return std::string(Text(key)); }

void Arg::AppendTo(std::string& out) const {
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::string>) {
          out += v;
        } else if constexpr (std::is_same_v<T, bool>) {
          out += v ? "true" : "false";
        } else if constexpr (std::is_same_v<T, base::Error>) {
          out += v ? std::string_view(v.message()) : std::string_view("<nil>");
        } else {
          fmt::format_to(std::back_inserter(out), "{}", v);
        }
      },
      v_);
}

namespace {

// Fills the template's {name} spans for which append(name, out) gives true; the rest,
// and an unclosed "{", stay verbatim.
template <class AppendFn>
std::string fillTemplate(std::string_view tmpl, const AppendFn& append) {
  std::string out;
  out.reserve(tmpl.size() + 16);
  size_t pos = 0;
  while (pos < tmpl.size()) {
    size_t open = tmpl.find('{', pos);
    if (open == std::string_view::npos) break;
    size_t close = tmpl.find('}', open + 1);
    if (close == std::string_view::npos) break;
    out.append(tmpl.substr(pos, open - pos));
    if (!append(tmpl.substr(open + 1, close - open - 1), out)) out.append(tmpl.substr(open, close - open + 1));
    pos = close + 1;
  }
  out.append(tmpl.substr(pos));
  return out;
}

}  // namespace

std::string FormatTemplate(std::string_view tmpl, const Args& args) {
  return fillTemplate(tmpl, [&args](std::string_view name, std::string& out) {
    auto it = args.find(name);
    if (it == args.end()) return false;
    it->second.AppendTo(out);
    return true;
  });
}

std::string FormatTemplate(std::string_view tmpl, std::span<const TextArg> args) {
  return fillTemplate(tmpl, [&args](std::string_view name, std::string& out) {
    for (const auto& [n, v] : args)
      if (n == name) {
        out.append(v);
        return true;
      }
    return false;
  });
}

std::string Format(std::string_view key, const Args& args) { return FormatTemplate(Text(key), args); }

}  // namespace zuv::i18n
