/*
 * Answers which built-in grammar belongs to an id, alias, scope or file name. A static list of
 * rows is the single source; on first use it is folded into lookup maps that stay constant
 * afterwards. Ids and scopes lead to a row position, aliases lead to an id, and file names lead to
 * a scope, which can then be looked up like any other. Most conflicts between grammars are settled
 * while the maps are filled, where the first entry for a key stays, so the order of the filling
 * steps and of the rows is part of the behaviour.
 */
#include "textmate/grammars/grammars.h"

#include <algorithm>
#include <map>

#include "base/text.h"

namespace zuv::textmate::grammars {
namespace {

// Ids and aliases have to be written in lower case: they go into the maps unchanged, while the
// lookups lower-case what they search for. File types keep the spelling of the asset and are
// normalised later.
struct Row {
  const char* id;
  const char* name;
  const char* scope;
  std::vector<std::string> aliases;
  std::vector<std::string> fileTypes;
};

// Sorted by id; a row's position is its row number.
const std::vector<Row>& Rows() {
  // Row order also breaks ties between equal file types: "pp" is listed by pascal and puppet, and
  // pascal comes first, so x.pp is Pascal. Moving a row can therefore change which grammar a file
  // gets.
  static const std::vector<Row> rows = {
    {"actionscript-3", "ActionScript", "source.actionscript.3", {"actionscript", "as3"}, {"as"}},
    {"ahk", "AutoHotkey", "source.ahk", {"ahk1"}, {"ahk"}},
    {"angular-html", "Angular HTML", "text.html.derivative.ng", {}, {}},
    {"asm", "Assembly", "source.asm.x86_64", {}, {"asm", "nasm", "yasm", "inc", "s"}},
    {"awk", "AWK", "source.awk", {}, {"awk"}},
    {"ballerina", "Ballerina", "source.ballerina", {}, {"bal"}},
    {"bat", "Batch File", "source.batchfile", {"batch", "cmd"}, {}},
    {"bibtex", "BibTeX", "text.bibtex", {}, {}},
    {"bicep", "Bicep", "source.bicep", {}, {".bicep", ".bicepparam"}},
    {"c", "C", "source.c", {}, {}},
    {"c3", "C3", "source.c3", {}, {"c3", "c3i", "c3t"}},
    {"chapel", "Chapel", "source.chapel", {"chpl"}, {"chpl"}},
    {"clojure", "Clojure", "source.clojure", {"clj"}, {}},
    {"cmake", "CMake", "source.cmake", {}, {"cmake", "CMakeLists.txt"}},
    {"cobol", "COBOL", "source.cobol", {}, {"ccp", "scbl", "cobol", "cbl", "cblsrce", "cblcpy", "lks", "pdv", "cpy", "copybook", "cobcopy", "fd", "sel", "scb", "scbl", "cob", "dds", "def", "src", "ss", "wks", "bib", "pco"}},
    {"coffee", "CoffeeScript", "source.coffee", {"coffeescript"}, {}},
    {"common-lisp", "Common Lisp", "source.commonlisp", {"lisp", "elisp", "emacs-lisp"}, {"lisp", "lsp", "l", "cl", "asd", "asdf"}},
    {"coq", "Rocq", "source.rocq", {}, {"v"}},
    {"cpp", "C++", "source.cpp", {"c++"}, {}},
    {"crystal", "Crystal", "source.crystal", {}, {"cr"}},
    {"csharp", "C#", "source.cs", {"c#", "cs"}, {}},
    {"css", "CSS", "source.css", {}, {}},
    {"csv", "CSV", "text.csv", {}, {"csv"}},
    {"d", "D", "source.d", {}, {"d", "di", "dpp"}},
    {"dart", "Dart", "source.dart", {}, {}},
    {"desktop", "Desktop", "source.desktop", {}, {}},
    {"diff", "Diff", "source.diff", {}, {}},
    {"docker", "Dockerfile", "source.dockerfile", {"dockerfile"}, {}},
    {"dotenv", "dotEnv", "source.dotenv", {}, {}},
    {"elixir", "Elixir", "source.elixir", {}, {"ex", "exs"}},
    {"elm", "Elm", "source.elm", {}, {"elm"}},
    {"erlang", "Erlang", "source.erlang", {"erl"}, {"erl", "escript", "hrl", "xrl", "yrl"}},
    {"fennel", "Fennel", "source.fnl", {}, {}},
    {"fish", "Fish", "source.fish", {}, {}},
    {"fsharp", "F#", "source.fsharp", {"f#", "fs"}, {}},
    {"gdscript", "GDScript", "source.gdscript", {"gd"}, {"gd"}},
    {"gherkin", "Gherkin", "text.gherkin.feature", {}, {"feature"}},
    {"gleam", "Gleam", "source.gleam", {}, {"gleam"}},
    {"go", "Go", "source.go", {}, {}},
    {"graphql", "GraphQL", "source.graphql", {"gql"}, {"graphql", "graphqls", "gql", "graphcool"}},
    {"groovy", "Groovy", "source.groovy", {}, {}},
    {"handlebars", "Handlebars", "text.html.handlebars", {"hbs"}, {}},
    {"haskell", "Haskell", "source.haskell", {"hs"}, {"hs", "hs-boot", "hsig"}},
    {"haxe", "Haxe", "source.hx", {}, {"hx", "dump"}},
    {"hcl", "HashiCorp HCL", "source.hcl", {}, {"hcl"}},
    {"hlsl", "HLSL", "source.hlsl", {}, {}},
    {"html", "HTML", "text.html.basic", {}, {}},
    {"html-derivative", "HTML (Derivative)", "text.html.derivative", {}, {}},
    {"http", "HTTP", "source.http", {}, {"http", "rest"}},
    {"hy", "Hy", "source.hy", {}, {}},
    {"ini", "INI", "source.ini", {"properties"}, {}},
    {"java", "Java", "source.java", {}, {}},
    {"javascript", "JavaScript", "source.js", {"js", "cjs", "mjs"}, {}},
    {"jinja", "Jinja", "source.jinja", {}, {}},
    {"json", "JSON", "source.json", {}, {}},
    {"jsonc", "JSON with Comments", "source.json.comments", {}, {}},
    {"jsonnet", "Jsonnet", "source.jsonnet", {}, {}},
    {"jsx", "JSX", "source.js.jsx", {}, {}},
    {"julia", "Julia", "source.julia", {"jl"}, {}},
    {"kdl", "KDL", "source.kdl", {}, {}},
    {"kotlin", "Kotlin", "source.kotlin", {"kt", "kts"}, {"kt", "kts"}},
    {"lean", "Lean 4", "source.lean4", {"lean4"}, {}},
    {"less", "Less", "source.css.less", {}, {}},
    {"lua", "Lua", "source.lua", {}, {}},
    {"make", "Makefile", "source.makefile", {"makefile"}, {}},
    {"markdown", "Markdown", "text.html.markdown", {"md"}, {}},
    {"mojo", "Mojo", "source.mojo", {}, {}},
    {"moonbit", "MoonBit", "source.moonbit", {"mbt", "mbti"}, {"mbt", "mbtx"}},
    {"nix", "Nix", "source.nix", {}, {"nix"}},
    {"nushell", "nushell", "source.nushell", {"nu"}, {}},
    {"objective-c", "Objective-C", "source.objc", {"objc"}, {}},
    {"objective-cpp", "Objective-C++", "source.objcpp", {}, {}},
    {"ocaml", "OCaml", "source.ocaml", {}, {".ml", ".mli"}},
    {"odin", "Odin", "source.odin", {}, {}},
    {"openscad", "OpenSCAD", "source.scad", {"scad"}, {"scad"}},
    {"pascal", "Pascal", "source.pascal", {}, {"pas", "p", "pp", "dfm", "fmx", "dpr", "dpk", "lfm", "lpr", "ppr"}},
    {"perl", "Perl", "source.perl", {}, {}},
    {"php", "PHP", "source.php", {}, {}},
    {"plsql", "PL/SQL", "source.plsql.oracle", {}, {"sql", "ddl", "dml", "pkh", "pks", "pkb", "pck", "pls", "plb"}},
    {"powerquery", "PowerQuery", "source.powerquery", {}, {"pq", "pqm"}},
    {"powershell", "PowerShell", "source.powershell", {"ps", "ps1", "pwsh"}, {}},
    {"proto", "Protocol Buffer 3", "source.proto", {"protobuf"}, {"proto"}},
    {"puppet", "Puppet", "source.puppet", {}, {"pp"}},
    {"python", "Python", "source.python", {"py"}, {}},
    {"qml", "QML", "source.qml", {}, {}},
    {"r", "R", "source.r", {}, {"R", "r", "Rprofile"}},
    {"reg", "Windows Registry Script", "source.reg", {}, {"reg", "REG"}},
    {"rst", "reStructuredText", "source.rst", {}, {}},
    {"ruby", "Ruby", "source.ruby", {"rb"}, {}},
    {"rust", "Rust", "source.rust", {"rs"}, {}},
    {"sas", "SAS", "source.sas", {}, {"sas"}},
    {"sass", "Sass", "source.sass", {}, {"sass"}},
    {"scala", "Scala", "source.scala", {}, {"scala"}},
    {"scheme", "Scheme", "source.scheme", {}, {"scm", "ss", "sch", "rkt"}},
    {"scss", "SCSS", "source.css.scss", {}, {}},
    {"shellscript", "Shell", "source.shell", {"bash", "sh", "shell", "zsh"}, {}},
    {"shellsession", "Shell Session", "text.shell-session", {"console"}, {"sh-session"}},
    {"smalltalk", "GNU Smalltalk", "source.smalltalk.gnu", {}, {"st", "gst"}},
    {"solidity", "Solidity", "source.solidity", {}, {"sol"}},
    {"sql", "SQL", "source.sql", {}, {}},
    {"stylus", "Stylus", "source.stylus", {"styl"}, {"styl", "stylus", "css.styl", "css.stylus"}},
    {"svelte", "Svelte", "source.svelte", {}, {"svelte"}},
    {"swift", "Swift", "source.swift", {}, {"swift"}},
    {"system-verilog", "SystemVerilog", "source.systemverilog", {}, {"v", "vh", "sv", "svh"}},
    {"systemd", "Systemd Units", "source.systemd", {}, {}},
    {"terraform", "Terraform", "source.hcl.terraform", {"tf", "tfvars"}, {"tf", "tfvars"}},
    {"tex", "TeX", "text.tex", {}, {}},
    {"toml", "TOML", "source.toml", {}, {"toml"}},
    {"tsx", "TSX", "source.tsx", {}, {}},
    {"twig", "Twig", "text.html.twig", {}, {"twig", "html.twig"}},
    {"typescript", "TypeScript", "source.ts", {"ts", "cts", "mts"}, {}},
    {"typst", "Typst", "source.typst", {"typ"}, {}},
    {"v", "V", "source.v", {}, {".v", ".vh", ".vsh"}},
    {"vala", "Vala", "source.vala", {}, {"vala", "vapi", "gs"}},
    {"vb", "Visual Basic", "source.asp.vb.net", {}, {}},
    {"verilog", "Verilog", "source.verilog", {}, {"v", "vh"}},
    {"vhdl", "VHDL", "source.vhdl", {}, {"vhd", "vhdl", "vho", "vht"}},
    {"viml", "Vim Script", "source.viml", {"vim", "vimscript"}, {}},
    {"vue", "Vue", "text.html.vue", {}, {}},
    {"wasm", "WebAssembly", "source.wat", {}, {}},
    {"wgsl", "WGSL", "source.wgsl", {}, {}},
    {"xml", "XML", "text.xml", {}, {}},
    {"yaml", "YAML", "source.yaml", {"yml"}, {"yaml", "yml", "rviz", "reek", "clang-format", "yaml-tmlanguage", "syntax", "sublime-syntax"}},
    {"zig", "Zig", "source.zig", {}, {"zig", "zon"}},
  };
  return rows;
}

// The transparent comparator std::less<> lets find take a string_view without building a
// std::string for it.
struct Tables {
  // Both hold positions in Rows(), which stay valid because that vector is constant.
  std::map<std::string, size_t, std::less<>> byID, byScope;
  std::map<std::string, std::string, std::less<>> aliases;   // alias → id
  std::map<std::string, std::string, std::less<>> fileTypes;  // key → scope
  std::map<std::string, std::string, std::less<>> special;    // base name → scope
};

// The function-local static is initialised once even when several threads arrive together, and is
// only read from then on, so lookups take no lock.
const Tables& T() {
  static const Tables t = [] {
    Tables t;
    const auto& rows = Rows();
    for (size_t i = 0; i < rows.size(); i++) {
      t.byID.emplace(rows[i].id, i);
      t.byScope.emplace(rows[i].scope, i);
      for (const auto& a : rows[i].aliases) t.aliases.emplace(a, rows[i].id);
    }
    // Ids first, then aliases, then file types: a key present is never overwritten.
    for (const auto& r : rows) t.fileTypes.emplace(r.id, r.scope);
    // Aliases and file types each need a full pass of their own after the ids. In one merged pass
    // plsql, which sits before sql, would enter its file type "sql" first, and x.sql would become
    // source.plsql.oracle instead of source.sql.
    for (const auto& r : rows)
      for (const auto& a : r.aliases) t.fileTypes.emplace(a, r.scope);
    // Within this pass the earlier row wins: "ss" goes to cobol rather than scheme, and "vh" to
    // system-verilog rather than v or verilog. A repeat inside one row, such as COBOL's second
    // "scbl", changes nothing.
    for (const auto& r : rows)
      for (const auto& f : r.fileTypes) {
        // ScopeForFilename searches with a lower-cased name, so "CMakeLists.txt" has to be stored
        // as "cmakelists.txt" to be found.
        std::string k = base::LowerASCII(f);
        // Some assets write their types with a dot. The search drops the dot before a suffix, so
        // ".bicepparam" must become "bicepparam".
        if (!k.empty() && k[0] == '.') k.erase(0, 1);
        t.fileTypes.emplace(k, r.scope);
      }
    // Keys that no row supplies. They are stored without a leading dot, so a file named ".emacs"
    // is found as "emacs" once the search has dropped its dot.
    for (const char* k : {"_emacs", "abbrev_defs", "cask", "eask", "easkfile", "el", "eld", "emacs", "emacs.desktop",
                          "gnus", "project.ede", "spacemacs", "viper"})
      t.fileTypes.emplace(k, "source.commonlisp");
    // The cpp row has no file types, so its extensions are added here. "h" goes to C++ and not to
    // C; x.c still reaches source.c through the id "c".
    for (const char* k : {"cc", "cxx", "h", "h++", "hh", "hpp", "hxx"}) t.fileTypes.emplace(k, "source.cpp");
    t.fileTypes.emplace("m", "source.objc");
    t.fileTypes.emplace("mm", "source.objcpp");
    t.fileTypes.emplace("pl", "source.perl");
    // COBOL lists "bib" among its file types, yet a BibTeX grammar ships: bibliographies
    // get BibTeX.
    t.fileTypes["bib"] = "text.bibtex";

    // Keys of this table are compared with the whole lower-cased base name before any dot is
    // dropped, so dotfiles keep their dot here.
    for (const char* k : {".bashrc", ".profile", ".zshrc"}) t.special.emplace(k, "source.shell");
    // There is no "env" key among the file types, so this matches the exact name only:
    // ".env.local" finds nothing.
    t.special.emplace(".env", "source.dotenv");
    for (const char* k : {"cask", "eask", "easkfile", "emacs.desktop", "project.ede"})
      t.special.emplace(k, "source.commonlisp");
    t.special.emplace("cmakelists.txt", "source.cmake");
    // "dockerfile" is also an alias and so works as an extension, as in build.dockerfile.
    // "containerfile" exists only here and matches just as a full name.
    for (const char* k : {"containerfile", "dockerfile"}) t.special.emplace(k, "source.dockerfile");
    for (const char* k : {"css.styl", "css.stylus"}) t.special.emplace(k, "source.stylus");
    // "gnumakefile" is likewise a full name only, while "makefile" is an alias too, so
    // rules.makefile also matches.
    for (const char* k : {"gnumakefile", "makefile"}) t.special.emplace(k, "source.makefile");
    t.special.emplace("html.twig", "text.html.twig");
    for (const char* k : {"r", "rprofile"}) t.special.emplace(k, "source.r");
    t.special.emplace("reg", "source.reg");
    return t;
  }();
  return t;
}

// Copies the row into the public type, so callers can change the result freely. The index is not
// checked: it must come from the tables or be below Rows().size().
GrammarInfo Info(size_t i) {
  const Row& r = Rows()[i];
  return {r.id, r.name, r.scope, r.aliases, r.fileTypes};
}

}  // namespace

std::optional<GrammarInfo> InfoForID(std::string_view id) {
  auto it = T().byID.find(base::LowerASCII(base::TrimASCIISpace(id)));
  if (it == T().byID.end()) return std::nullopt;
  return Info(it->second);
}

// Goes through the id and a second lookup, so every alias must point to an existing id. "ZSH"
// becomes "zsh", which gives "shellscript" and then that row. An id that is not also listed as an
// alias is not found here.
std::optional<GrammarInfo> InfoForAlias(std::string_view alias) {
  auto it = T().aliases.find(base::LowerASCII(base::TrimASCIISpace(alias)));
  if (it == T().aliases.end()) return std::nullopt;
  return InfoForID(it->second);
}

// No trimming or case folding, unlike the two lookups above: "Source.Rust" finds nothing.
std::optional<GrammarInfo> InfoForScope(std::string_view scope) {
  auto it = T().byScope.find(scope);
  if (it == T().byScope.end()) return std::nullopt;
  return Info(it->second);
}

// The result follows row order, which is by id, and each call builds a new vector.
std::vector<GrammarInfo> Infos() {
  std::vector<GrammarInfo> out;
  for (size_t i = 0; i < Rows().size(); i++) out.push_back(Info(i));
  return out;
}

// Tries the whole base name first, then ever shorter suffixes, so the longest known one wins. Only
// '/' separates directories; a path that ends in one has an empty base name and yields an empty
// scope.
std::string ScopeForFilename(std::string_view name) {
  size_t slash = name.find_last_of('/');
  // The variable may share the namespace's name because lookup before "::" ignores variables.
  std::string base = base::LowerASCII(slash == std::string_view::npos ? name : name.substr(slash + 1));
  if (auto it = T().special.find(base); it != T().special.end()) return it->second;
  // A view into base, which must stay alive and unchanged while the loop shortens the view.
  std::string_view rest = base;
  // Just one leading dot goes, which turns ".yml" into "yml" so that it is found at once.
  if (!rest.empty() && rest[0] == '.') rest.remove_prefix(1);
  // For "foo.d.ts" the keys tried are "foo.d.ts", "d.ts" and "ts", and the last gives source.ts;
  // "d" alone is never tried. Each turn removes at least one character, so the loop ends.
  while (true) {
    // The first turn tests the name with no suffix cut off, so a file called just "rust" gets
    // source.rust.
    if (auto it = T().fileTypes.find(rest); it != T().fileTypes.end()) return it->second;
    size_t dot = rest.find('.');
    if (dot == std::string_view::npos) return {};
    rest.remove_prefix(dot + 1);
  }
}

// The scope must match a row exactly, so scopes written out by hand in T() need the same spelling
// as in Rows(); otherwise the name would have a scope but no info.
std::optional<GrammarInfo> InfoForFilename(std::string_view name) {
  std::string scope = ScopeForFilename(name);
  if (scope.empty()) return std::nullopt;
  return InfoForScope(scope);
}

// Leaves out the whole-name table, so names held only there, such as "gnumakefile", are not
// counted.
size_t fileTypeKeyCount() { return T().fileTypes.size(); }

}  // namespace zuv::textmate::grammars
