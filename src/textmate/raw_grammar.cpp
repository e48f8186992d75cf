/*
 * Turns the JSON text of a TextMate grammar into a RawGrammar and makes deep copies of one.
 * ParseRawGrammar reads the JSON, passes it to DecodeGrammar and then insists on a scope name;
 * rules, pattern lists and rule maps decode one another recursively. The decoders return an empty
 * Error on success and write through an out parameter, and the first error ends the parse. Copying
 * goes through one Cloner per grammar, whose memo keeps shared and cyclic rules shared and cyclic
 * in the copy.
 */
#include "textmate/raw_grammar.h"

#include <cmath>
#include <nlohmann/json.hpp>
#include <unordered_map>

#include "base/text.h"
#include "config/json_bind.h"

namespace zuv::textmate {
namespace {

using config::json::Value;
using base::Error;

// The file's nesting is capped by the JSON reader (512 levels), so these decoders
// recurse at most that deep.

const char* KindName(const Value& v) {
  switch (v.type()) {
    case Value::value_t::null: return "null";
    case Value::value_t::boolean: return "boolean";
    case Value::value_t::string: return "string";
    case Value::value_t::array: return "array";
    case Value::value_t::object: return "object";
    case Value::value_t::binary: return "binary";
    case Value::value_t::discarded: return "discarded";
    // Signed, unsigned and floating-point values are separate types in the JSON library; all of
    // them are reported as "number".
    default: return "number";
  }
}

Error WrongKind(std::string_view key, const Value& v, std::string_view want) {
  return base::Errorf("cannot decode {} into {} (expected {})", KindName(v), base::Quote(key), want);
}

Error DecodeText(std::string_view key, const Value& v, OptionalText& out) {
  // Null makes the field absent, even if an earlier key had set it. An empty string is different:
  // it is stored as present and empty.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_string()) return WrongKind(key, v, "a string");
  out = v.get<std::string>();
  return {};
}

// Plain text fields of the grammar: null leaves the value alone.
Error DecodePlainText(std::string_view key, const Value& v, std::string& out) {
  if (v.is_null()) return {};
  if (!v.is_string()) return WrongKind(key, v, "a string");
  out = v.get<std::string>();
  return {};
}

Error DecodeInt(std::string_view key, const Value& v, int64_t& out) {
  if (v.is_null()) return {};
  // The library counts unsigned values as integers too, so one above INT64_MAX has to be caught
  // before it is read as signed and wraps to a negative number: 9223372036854775808 is refused. A
  // value such as 1.5 is not an integer at all and fails the first test.
  if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(INT64_MAX))) {
    out = v.get<int64_t>();
    return {};
  }
  return WrongKind(key, v, "a 64-bit integer");
}

Error DecodeLocation(const Value& v, std::optional<Location>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_object()) return WrongKind("$vscodeTextmateLocation", v, "an object");
  // Filled locally and moved out at the end, so a bad member leaves the previous location
  // untouched. Keys other than the three below are ignored.
  Location loc;
  for (const auto& [k, val] : v.items()) {
    Error err;
    if (config::json::KeyMatchesFold(k, "filename"))
      err = DecodePlainText("filename", val, loc.Filename);
    else if (config::json::KeyMatchesFold(k, "line"))
      err = DecodeInt("line", val, loc.Line);
    else if (config::json::KeyMatchesFold(k, "char"))
      err = DecodeInt("char", val, loc.Char);
    if (err) return err;
  }
  out = std::move(loc);
  return {};
}

// Declared ahead because a rule holds lists and maps whose entries are rules again.
Error DecodeRule(const Value& v, RawRule& r);

// A rule where an entry may also be null (an empty entry).
Error DecodeRuleEntry(std::string_view key, const Value& v, RawRulePtr& out) {
  if (v.is_null()) {
    out = nullptr;
    return {};
  }
  if (!v.is_object()) return WrongKind(key, v, "an object");
  auto r = std::make_shared<RawRule>();
  // The rule is handed over only once it has decoded completely, so a failed one leaves the output
  // as it was.
  if (Error err = DecodeRule(v, *r)) return err;
  out = std::move(r);
  return {};
}

Error DecodePatterns(const Value& v, std::optional<std::vector<RawRulePtr>>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  if (!v.is_array()) return WrongKind("patterns", v, "an array");
  // The list gets its full size at once, filled with null pointers, and each entry is decoded into
  // its own slot. A null in the file therefore keeps its position and does not shift the entries
  // after it.
  std::vector<RawRulePtr> list(v.size());
  for (size_t i = 0; i < v.size(); i++)
    if (Error err = DecodeRuleEntry("patterns", v[i], list[i])) return err;
  out = std::move(list);
  return {};
}

// Repositories (lists refused) and capture maps (a list keyed "0", "1", …). Entries
// that are not objects are skipped silently.
Error DecodeRuleMap(const Value& v, bool lists_allowed, std::optional<RawRuleMap>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  RawRuleMap m;
  auto add = [&](const std::string& key, const Value& entry) -> Error {
    // Null is skipped here as well, unlike in the injections, where a null entry is kept as a null
    // pointer.
    if (!entry.is_object()) return {};
    auto r = std::make_shared<RawRule>();
    // Each level puts its own key in front of the message, so a fault in capture 1 of the
    // repository rule a reads: rule "a": rule "1": followed by the cause.
    if (Error err = DecodeRule(entry, *r)) return base::Error::Wrap(fmt::format("rule {}", base::Quote(key)), err);
    m[key] = std::move(r);
    return {};
  };
  if (v.is_array()) {
    if (!lists_allowed) return Error::New("repository must be an object");
    // The position becomes the key, so the second element of a captures list is stored under "1",
    // just as if the file had used an object with that key.
    for (size_t i = 0; i < v.size(); i++)
      if (Error err = add(std::to_string(i), v[i])) return err;
  } else if (v.is_object()) {
    for (const auto& [k, entry] : v.items())
      if (Error err = add(k, entry)) return err;
  } else {
    return Error::New(lists_allowed ? "captures must be an object or array" : "repository must be an object");
  }
  out = std::move(m);
  return {};
}

// Accepts a boolean or a number, where zero is false and any other finite number is true: -1 and
// 2.5 give true, 0.0 gives false. Null sets the flag back to false, and on an error the flag keeps
// its value.
Error DecodeApplyEndPatternLast(const Value& v, bool& out) {
  if (v.is_null()) {
    out = false;
    return {};
  }
  if (v.is_boolean()) {
    out = v.get<bool>();
    return {};
  }
  Error cause;
  if (!v.is_number()) {
    // Gives the reason that is wrapped below: the text "yes" ends up as "string is not a number"
    // behind the general message.
    cause = base::Errorf("{} is not a number", KindName(v));
  } else {
    double d = v.get<double>();
    if (!std::isfinite(d)) cause = Error::New("value out of range");
    else out = d != 0;
  }
  if (cause) return Error::Wrap("applyEndPatternLast must be a boolean or number", cause);
  return {};
}

// Fills one rule from an object. Keys match without regard to case, so two spellings of a key
// reach the same field and the one visited later decides; keys that match nothing are ignored. On
// an error the rule may be half filled, which is harmless because both callers then drop it.
Error DecodeRule(const Value& v, RawRule& r) {
  using config::json::KeyMatchesFold;
  for (const auto& [k, val] : v.items()) {
    Error err;
    if (KeyMatchesFold(k, "include")) err = DecodeText("include", val, r.Include);
    else if (KeyMatchesFold(k, "name")) err = DecodeText("name", val, r.Name);
    else if (KeyMatchesFold(k, "contentName")) err = DecodeText("contentName", val, r.ContentName);
    else if (KeyMatchesFold(k, "match")) err = DecodeText("match", val, r.Match);
    else if (KeyMatchesFold(k, "captures")) err = DecodeRuleMap(val, true, r.Captures);
    else if (KeyMatchesFold(k, "begin")) err = DecodeText("begin", val, r.Begin);
    else if (KeyMatchesFold(k, "beginCaptures")) err = DecodeRuleMap(val, true, r.BeginCaptures);
    else if (KeyMatchesFold(k, "end")) err = DecodeText("end", val, r.End);
    else if (KeyMatchesFold(k, "endCaptures")) err = DecodeRuleMap(val, true, r.EndCaptures);
    else if (KeyMatchesFold(k, "while")) err = DecodeText("while", val, r.While);
    else if (KeyMatchesFold(k, "whileCaptures")) err = DecodeRuleMap(val, true, r.WhileCaptures);
    else if (KeyMatchesFold(k, "patterns")) err = DecodePatterns(val, r.Patterns);
    else if (KeyMatchesFold(k, "repository")) err = DecodeRuleMap(val, false, r.Repository);
    else if (KeyMatchesFold(k, "applyEndPatternLast")) err = DecodeApplyEndPatternLast(val, r.ApplyEndPatternLast);
    else if (KeyMatchesFold(k, "$vscodeTextmateLocation")) err = DecodeLocation(val, r.Loc);
    if (err) return err;
  }
  return {};
}

Error DecodeGrammar(const Value& v, RawGrammar& g) {
  using config::json::KeyMatchesFold;
  // A null document counts as an empty grammar here; ParseRawGrammar then rejects it for its
  // missing scope name.
  if (v.is_null()) return {};
  if (!v.is_object()) return WrongKind("grammar", v, "an object");
  for (const auto& [k, val] : v.items()) {
    Error err;
    if (KeyMatchesFold(k, "repository")) {
      err = DecodeRuleMap(val, false, g.Repository);
    } else if (KeyMatchesFold(k, "scopeName")) {
      err = DecodePlainText("scopeName", val, g.ScopeName);
    } else if (KeyMatchesFold(k, "patterns")) {
      err = DecodePatterns(val, g.Patterns);
    } else if (KeyMatchesFold(k, "injections")) {
      if (val.is_null()) {
        // Null removes injections set by an earlier spelling of the key, the same as for the other
        // optional fields.
        g.Injections.reset();
      } else if (!val.is_object()) {
        err = WrongKind("injections", val, "an object");
      } else {
        RawInjections m;
        for (const auto& [sel, entry] : val.items()) {
          RawRulePtr r;
          // Leaving the loop with err set skips the assignment below, so a half-read map never
          // reaches the grammar. Unlike repository entries, an entry that is neither null nor an
          // object is an error.
          if ((err = DecodeRuleEntry("injections", entry, r))) break;
          m[sel] = std::move(r);
        }
        if (!err) g.Injections = std::move(m);
      }
    } else if (KeyMatchesFold(k, "injectionSelector")) {
      err = DecodePlainText("injectionSelector", val, g.InjectionSelector);
    } else if (KeyMatchesFold(k, "fileTypes")) {
      if (val.is_null()) {
        g.FileTypes.clear();
      } else if (!val.is_array()) {
        err = WrongKind("fileTypes", val, "an array");
      } else {
        std::vector<std::string> list(val.size());
        // The loop stops at the first bad entry because err is part of its condition. A null entry
        // leaves its slot as the empty string it was created with.
        for (size_t i = 0; i < val.size() && !err; i++) err = DecodePlainText("fileTypes", val[i], list[i]);
        if (!err) g.FileTypes = std::move(list);
      }
    } else if (KeyMatchesFold(k, "name")) {
      err = DecodePlainText("name", val, g.Name);
    } else if (KeyMatchesFold(k, "firstLineMatch")) {
      err = DecodePlainText("firstLineMatch", val, g.FirstLineMatch);
    } else if (KeyMatchesFold(k, "$vscodeTextmateLocation")) {
      err = DecodeLocation(val, g.Loc);
    }
    if (err) return err;
  }
  return {};
}

// Copies rules together with everything reachable from them. Use the same instance for a whole
// grammar: the memo maps a source rule to its copy, and a second instance would turn one shared
// rule into two. Its keys are plain pointers, so the source has to stay alive while copying goes
// on.
struct Cloner {
  std::unordered_map<const RawRule*, RawRulePtr> memo;

  std::optional<RawRuleMap> Map(const std::optional<RawRuleMap>& m) {
    // An absent map stays absent instead of becoming an empty one, since the two mean different
    // things.
    if (!m) return std::nullopt;
    RawRuleMap out;
    for (const auto& [k, r] : *m) out.emplace(k, Rule(r));
    return out;
  }

  std::optional<std::vector<RawRulePtr>> List(const std::optional<std::vector<RawRulePtr>>& l) {
    if (!l) return std::nullopt;
    std::vector<RawRulePtr> out;
    out.reserve(l->size());
    for (const auto& r : *l) out.push_back(Rule(r));
    return out;
  }

  // Rule nesting follows the file's (capped) nesting, so the recursion is bounded.
  RawRulePtr Rule(const RawRulePtr& src) {
    if (!src) return nullptr;
    // A rule met before yields the copy already made, which keeps sharing intact and is what ends
    // the walk on a cycle.
    if (auto it = memo.find(src.get()); it != memo.end()) return it->second;
    auto r = std::make_shared<RawRule>();
    r->Include = src->Include;
    r->Name = src->Name;
    r->ContentName = src->ContentName;
    r->Match = src->Match;
    r->Begin = src->Begin;
    r->End = src->End;
    r->While = src->While;
    r->ApplyEndPatternLast = src->ApplyEndPatternLast;
    r->Loc = src->Loc;
    // The copy must be in the memo before its children are visited. A rule whose repository points
    // back to itself then finds this copy; registered later, it would recurse without end.
    memo.emplace(src.get(), r);
    r->Captures = Map(src->Captures);
    r->BeginCaptures = Map(src->BeginCaptures);
    r->EndCaptures = Map(src->EndCaptures);
    r->WhileCaptures = Map(src->WhileCaptures);
    r->Repository = Map(src->Repository);
    r->Patterns = List(src->Patterns);
    return r;
  }
};

}  // namespace

base::Result<RawGrammarPtr> ParseRawGrammar(std::string_view bytes) {
  Value v;
  auto g = std::make_shared<RawGrammar>();
  Error err = config::json::Parse(bytes, v);
  if (!err) err = DecodeGrammar(v, *g);
  if (err) return Error::Wrap("textmate: parse raw grammar", err);
  // Checked after decoding, so a missing key, an empty string and a null value all give the same
  // message.
  if (g->ScopeName.empty()) return Error::New("textmate: parse raw grammar: missing scopeName");
  return RawGrammarPtr(std::move(g));
}

std::shared_ptr<RawGrammar> cloneRawGrammar(const RawGrammar& src) {
  // One instance serves patterns, repository and injections, so a rule used in more than one of
  // them is still a single rule in the copy.
  Cloner c;
  auto g = std::make_shared<RawGrammar>();
  g->ScopeName = src.ScopeName;
  g->InjectionSelector = src.InjectionSelector;
  g->Name = src.Name;
  g->FirstLineMatch = src.FirstLineMatch;
  g->FileTypes = src.FileTypes;
  g->Loc = src.Loc;
  g->Patterns = c.List(src.Patterns);
  g->Repository = c.Map(src.Repository);
  g->Injections = c.Map(src.Injections);
  return g;
}

}  // namespace zuv::textmate
