/*
 * Turns a scope name into a parsed grammar held in memory. The cache looks up the grammar's id,
 * keeps one entry per scope under its mutex, and lets the entry's once flag inflate, parse and
 * check the embedded asset outside that mutex. Later calls get the same grammar or the same error.
 * The free function shares one cache across the whole process.
 */
#include <zlib.h>

#include "textmate/grammars/grammars.h"

namespace zuv::textmate::grammars {
namespace {

// The whole gzip stream inflated.
base::Result<std::string> Gunzip(std::string_view data) {
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer instead of the zlib
  // wrapper.
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return base::Error::New("gzip: cannot start the decoder");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = uInt(data.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // Input that ends early leads to Z_BUF_ERROR once no progress is possible, so a cut-off stream
    // ends the loop here.
    if (rc != Z_OK && rc != Z_STREAM_END) {
      std::string msg = z.msg ? z.msg : rc == Z_BUF_ERROR ? "unexpected end of data" : "invalid data";
      inflateEnd(&z);
      return base::Errorf("gzip: {}", msg);
    }
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return out;
}

}  // namespace

base::Result<RawGrammarPtr> assetCache::Load(const std::string& scope) {
  auto info = InfoForScope(scope);
  // A scope without info is no error: the caller gets a null grammar and has to test for it.
  if (!info) return RawGrammarPtr();
  std::shared_ptr<cacheEntry> e;
  {
    std::lock_guard lock(mu_);
    auto& slot = entries_[scope];
    if (!slot) slot = std::make_shared<cacheEntry>();
    e = slot;
  }
  std::call_once(e->once, [&] {
    decodes_++;
    const std::string path = "data/" + info->ID + ".json.gz";
    const base::EmbeddedFile* f = base::FindEmbedded(files_, path);
    if (!f) {
      e->err = base::Errorf("grammars: read {}: {}", scope, "file does not exist");
      return;
    }
    auto json = Gunzip(f->data);
    if (!json.ok()) {
      e->err = base::Wrapf(json.error(), "grammars: decompress {}", scope);
      return;
    }
    auto g = ParseRawGrammar(*json);
    if (!g.ok()) {
      e->err = base::Wrapf(g.error(), "grammars: load {}", scope);
      return;
    }
    if ((*g)->ScopeName != scope) {
      e->err = base::Errorf("grammars: asset for {} contains {}", scope, (*g)->ScopeName);
      return;
    }
    e->grammar = *g;
  });
  if (e->err) return e->err;
  return e->grammar;
}

base::Result<RawGrammarPtr> Load(const std::string& scope) {
  static assetCache cache(EmbeddedAssets());
  return cache.Load(scope);
}

bool Has(const std::string& scope) { return InfoForScope(scope).has_value(); }

}  // namespace zuv::textmate::grammars
