/*
 * Runs a table of signature helps through the conversion and compares label and span together. The
 * cases cover both forms of parameter label, indexes out of range, and offsets that are reversed,
 * too large or inside a surrogate pair.
 */
#include "app/lspfeatures/signature.h"

#include <gtest/gtest.h>

namespace zuv::app {
namespace {

// Each of params is raw JSON as it would arrive, so a string label carries its own quotes.
lsp::SignatureInformation Sig(std::string label, std::vector<std::string> params) {
  lsp::SignatureInformation s;
  s.Label = std::move(label);
  for (auto& p : params) s.Parameters.push_back({jsonrpc::RawMessage(std::move(p))});
  return s;
}

// In the first case é is one UTF-16 unit but two bytes, so [5,6] becomes bytes 6 to 7.
TEST(SignatureResult, ActiveSignatureAndParameterBytes) {
  struct Case {
    const char* name;
    std::vector<lsp::SignatureInformation> sigs;
    int64_t activeSig, activeParam;
    SignatureHelpResult want;
  } cases[] = {
      {"UTF-16 offsets after a two-byte character", {Sig("f(é, x)", {"[2,3]", "[5,6]"})}, 0, 1, {"f(é, x)", 6, 7}},
      {"offsets past the label", {Sig("f(a)", {"[2,99]"})}, 0, 0, {"f(a)", 2, 4}},
      {"inside a surrogate pair", {Sig("f(😀)", {"[2,3]"})}, 0, 0, {"f(😀)", 2, 2}},
      {"reversed offsets", {Sig("f(a, b)", {"[5,2]"})}, 0, 0, {"f(a, b)", 0, 0}},
      {"a string found twice: the first", {Sig("g(int a, int b)", {"\"int\""})}, 0, 0, {"g(int a, int b)", 2, 5}},
      {"a string not found", {Sig("g(int a)", {"\"long\""})}, 0, 0, {"g(int a)", 0, 0}},
      {"neither form", {Sig("g(int a)", {"{}"})}, 0, 0, {"g(int a)", 0, 0}},
      {"active signature out of range", {Sig("one()", {}), Sig("two()", {})}, 3, 0, {"one()", 0, 0}},
      {"active parameter beyond the list", {Sig("h(a)", {"\"a\""})}, 0, 4, {"h(a)", 0, 0}},
      {"no signatures", {}, 0, 0, {"", 0, 0}},
  };
  for (const auto& c : cases) {
    lsp::SignatureHelp h;
    h.Signatures = c.sigs;
    h.ActiveSignature = c.activeSig;
    h.ActiveParameter = c.activeParam;
    EXPECT_EQ(LspToSignatureHelpResult(h), c.want) << c.name;
  }
}

}  // namespace
}  // namespace zuv::app
