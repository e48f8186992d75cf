// The patterns of the bundled grammars, prepared as the tokenizer hands them to the
// scanner, for the grammar-wide tests.
#pragma once

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace zuv::textmate::oniguruma::testing {

struct GrammarPattern {
  std::string key;  // "match", "begin", "end" or "while"
  std::string text;
};

// The ids of the bundled grammars.
inline constexpr const char* kBundledGrammars[] = {
    "actionscript-3", "ahk", "angular-html", "asm", "awk", "ballerina", "bat", "bibtex", "bicep", "c", "c3",
    "chapel", "clojure", "cmake", "cobol", "coffee", "common-lisp", "coq", "cpp", "crystal", "csharp", "css",
    "csv", "d", "dart", "desktop", "diff", "docker", "dotenv", "elixir", "elm", "erlang", "fennel", "fish",
    "fsharp", "gdscript", "gherkin", "gleam", "go", "graphql", "groovy", "handlebars", "haskell", "haxe", "hcl",
    "hlsl", "html", "html-derivative", "http", "hy", "ini", "java", "javascript", "jinja", "json", "jsonc",
    "jsonnet", "jsx", "julia", "kdl", "kotlin", "lean", "less", "lua", "make", "markdown", "mojo", "moonbit",
    "nix", "nushell", "objective-c", "objective-cpp", "ocaml", "odin", "openscad", "pascal", "perl", "php",
    "plsql", "powerquery", "powershell", "proto", "puppet", "python", "qml", "r", "reg", "rst", "ruby", "rust",
    "sas", "sass", "scala", "scheme", "scss", "shellscript", "shellsession", "smalltalk", "solidity", "sql",
    "stylus", "svelte", "swift", "system-verilog", "systemd", "terraform", "tex", "toml", "tsx", "twig",
    "typescript", "typst", "v", "vala", "vb", "verilog", "vhdl", "viml", "vue", "wasm", "wgsl", "xml", "yaml",
    "zig",
};

// A test name for a grammar id ("-" is not allowed in one).
inline std::string GrammarTestName(const char* id) {
  std::string s = id;
  for (char& c : s)
    if (c == '-') c = '_';
  return s;
}

inline std::string GrammarPath(const std::string& id) {
  return std::string(ZUV_NODE_MODULES) + "/tm-grammars/grammars/" + id + ".json";
}

// Every match, begin, end and while pattern of a grammar file, in document order.
inline std::vector<GrammarPattern> GrammarPatterns(const std::string& id) {
  std::ifstream in(GrammarPath(id));
  if (!in) return {};
  const auto doc = nlohmann::json::parse(in, nullptr, false);
  std::vector<GrammarPattern> out;
  std::vector<const nlohmann::json*> stack{&doc};
  while (!stack.empty()) {
    const nlohmann::json* j = stack.back();
    stack.pop_back();
    if (j->is_object()) {
      std::vector<const nlohmann::json*> children;
      for (const auto& [k, v] : j->items()) {
        if (v.is_string() && (k == "match" || k == "begin" || k == "end" || k == "while")) {
          out.push_back({k, v.get<std::string>()});
        } else if (v.is_structured()) {
          children.push_back(&v);
        }
      }
      stack.insert(stack.end(), children.rbegin(), children.rend());
    } else if (j->is_array()) {
      for (auto it = j->rbegin(); it != j->rend(); ++it) stack.push_back(&*it);
    }
  }
  return out;
}

// A backslash followed by a digit, unescaped or not: the tokenizer resolves such end and
// while patterns against the begin match.
inline bool HasBackReferences(const std::string& p) {
  for (size_t i = 0; i + 1 < p.size(); ++i)
    if (p[i] == '\\' && p[i + 1] >= '0' && p[i + 1] <= '9') return true;
  return false;
}

// The pattern as the scanner receives it: "\z" rewritten to the end of the text not
// next to a line feed, and for end and while patterns every back-reference replaced by
// the empty capture text.
inline std::string AsScanned(const GrammarPattern& gp) {
  std::string s;
  const std::string& p = gp.text;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] == '\\' && i + 1 < p.size()) {
      if (p[i + 1] == 'z') {
        s += "$(?!\\n)(?<!\\n)";
      } else {
        s += p[i];
        s += p[i + 1];
      }
      ++i;
      continue;
    }
    s += p[i];
  }
  if ((gp.key != "end" && gp.key != "while") || !HasBackReferences(s)) return s;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
      ++i;
      while (i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

}  // namespace zuv::textmate::oniguruma::testing
