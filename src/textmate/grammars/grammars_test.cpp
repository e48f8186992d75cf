/*
 * Checks the grammar index and the asset loading against fixed expectations. The index tests pin
 * down which scope wins when several grammars claim one extension, and that lookups hand out
 * copies. The load tests decode the embedded assets and compare them with their rows, then drive a
 * private assetCache over tiny gzip files made in memory to see errors, caching and concurrent
 * loads.
 */
#include "textmate/grammars/grammars.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <thread>

namespace zuv::textmate::grammars {
namespace {

// The key count covers distinct keys, so a new row changes it only by the ids, aliases and file
// types that no earlier entry supplied.
TEST(IndexTest, FileNames) {
  EXPECT_EQ(fileTypeKeyCount(), 309u);
  struct Case {
    const char* name;
    const char* scope;
  };
  // Several cases fix a conflict: "v" is an id as well as a file type of coq, system-verilog and
  // verilog, and the id wins. "Dockerfile.dev" stays unclaimed because neither the full name nor
  // "dev" is a key.
  const Case cases[] = {
      {"Makefile", "source.makefile"},
      {"GNUmakefile", "source.makefile"},
      {"src/Dockerfile", "source.dockerfile"},
      {"CONTAINERFILE", "source.dockerfile"},
      {"CMakeLists.txt", "source.cmake"},
      {".bashrc", "source.shell"},
      {".zshrc", "source.shell"},
      {".profile", "source.shell"},
      {".env", "source.dotenv"},
      {"Rprofile", "source.r"},
      {"main.rs", "source.rust"},
      {"x.TSX", "source.tsx"},
      {"foo.d.ts", "source.ts"},
      {"index.html.twig", "text.html.twig"},
      {".gitignore", ""},
      {"Dockerfile.dev", ""},
      {"build.dockerfile", "source.dockerfile"},
      {"x.v", "source.v"},
      {"x.sql", "source.sql"},
      {"x.pp", "source.pascal"},
      {"x.ss", "source.cobol"},
      {"x.vh", "source.systemverilog"},
      {"x.h", "source.cpp"},
      {"x.m", "source.objc"},
      {"x.inc", "source.asm.x86_64"},
      {"refs.bib", "text.bibtex"},
      {"/a/b/x.bicepparam", "source.bicep"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ScopeForFilename(c.name), c.scope) << c.name;
  EXPECT_EQ(InfoForFilename("main.rs")->ID, "rust");
  EXPECT_FALSE(InfoForFilename("x.unknownext"));
}

// Ids and aliases are separate name spaces: "rust" is an id, so the alias lookup rejects it.
TEST(IndexTest, Lookups) {
  auto rust = InfoForID(" Rust ");
  ASSERT_TRUE(rust);
  EXPECT_EQ(rust->ScopeName, "source.rust");
  EXPECT_EQ(rust->Aliases, std::vector<std::string>{"rs"});
  EXPECT_FALSE(InfoForScope("Source.Rust"));
  EXPECT_EQ(InfoForScope("source.rust")->DisplayName, "Rust");
  EXPECT_EQ(InfoForAlias("ZSH")->ID, "shellscript");
  EXPECT_FALSE(InfoForAlias("rust"));
  auto all = Infos();
  ASSERT_EQ(all.size(), 124u);
  EXPECT_EQ(all.front().ID, "actionscript-3");
  EXPECT_EQ(all.back().ID, "zig");
  all[0].Aliases.clear();  // copies: the index is untouched
  EXPECT_EQ(Infos()[0].Aliases.size(), 2u);
  size_t aliases = 0;
  for (const auto& i : Infos()) aliases += i.Aliases.size();
  EXPECT_EQ(aliases, 59u);
}

// File types are compared in order and as spelled, so a row must repeat its asset's list exactly,
// including dots, case and duplicates.
TEST(LoadTest, EveryEmbeddedGrammarMatchesItsRow) {
  EXPECT_EQ(EmbeddedAssets().size(), 124u);
  for (const auto& info : Infos()) {
    auto g = Load(info.ScopeName);
    ASSERT_TRUE(g.ok()) << info.ID << ": " << g.error().message();
    ASSERT_TRUE(*g) << info.ID;
    EXPECT_EQ((*g)->ScopeName, info.ScopeName);
    EXPECT_EQ((*g)->FileTypes, info.FileTypes) << info.ID;
    EXPECT_EQ(Load(info.ScopeName).value(), *g);  // decoded once
  }
  auto none = Load("source.unknown");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
}

// Adding 16 to the window bits makes zlib write a gzip wrapper. The buffer is sized from
// deflateBound, so one Z_FINISH call can take the whole input.
std::string Gzip(std::string_view s) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, uLong(s.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(s.data()));
  z.avail_in = uInt(s.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

TEST(LoadTest, FailuresAreCachedAndConcurrentLoadsDecodeOnce) {
  const std::string rust = Gzip(R"({"scopeName": "source.rust"})");
  const std::string wrong = Gzip(R"({"scopeName": "source.other"})");
  const std::string bad = Gzip("{");
  const base::EmbeddedFile files[] = {
      {"data/rust.json.gz", rust},
      {"data/go.json.gz", wrong},
      {"data/c.json.gz", bad},
      {"data/zig.json.gz", "not gzip"},
  };
  // The cache keeps a span over the array, so files must outlive it.
  assetCache cache(files);
  EXPECT_EQ(cache.Load("source.go").error().message(), "grammars: asset for source.go contains source.other");
  EXPECT_EQ(cache.Load("source.c").error().message().rfind("grammars: load source.c: textmate: parse raw grammar: ", 0),
            0u);
  EXPECT_EQ(cache.Load("source.zig").error().message().rfind("grammars: decompress source.zig: ", 0), 0u);
  // The index has a row for source.python, but this list holds no such asset.
  EXPECT_EQ(cache.Load("source.python").error().message().rfind("grammars: read source.python: ", 0), 0u);
  // A baseline, so the checks below count only the decodes made after the four failures.
  const int decodes = cache.decodesForTesting();
  EXPECT_FALSE(cache.Load("source.go").ok());
  EXPECT_EQ(cache.decodesForTesting(), decodes);

  std::vector<std::thread> threads;
  std::vector<RawGrammarPtr> got(4);
  // The vector is sized beforehand and each thread writes its own element, so the results need no
  // lock; i is captured by value because the loop goes on changing it.
  for (size_t i = 0; i < got.size(); i++) threads.emplace_back([&, i] { got[i] = cache.Load("source.rust").value(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(cache.decodesForTesting(), decodes + 1);
  for (const auto& g : got) EXPECT_EQ(g, got[0]);
}

}  // namespace
}  // namespace zuv::textmate::grammars
