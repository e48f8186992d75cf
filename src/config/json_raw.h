// JSON kept as written. Values the program does not interpret (unknown settings) are
// carried as their original text, so a number no double can hold (1e400, a 23-digit
// integer) or any other token survives a read and a save unchanged.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuv::config::json {

// One member of a JSON object: its key, decoded, and its value's text as written.
struct RawMember {
  std::string key;
  std::string_view value;
};

// Splits the text of one JSON object (white space around it allowed) into its members
// in document order, duplicates included, without converting any value. False when
// the text is not a single well-formed object or nests deeper than kMaxDepth.
bool SplitObject(std::string_view text, std::vector<RawMember>& out);

// Appends one JSON value laid out as the two-space indented writer does when the value
// sits `depth` levels down, every token kept as written. False (out unchanged) when raw
// is not a single well-formed value.
bool AppendIndented(std::string_view raw, int depth, std::string& out);

}  // namespace zuv::config::json
