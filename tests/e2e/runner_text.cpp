/*
 * Turns text into the pieces the runner works with and keeps its count of failed checks. The
 * functions hold no state apart from that count, which Fail raises and Failures reads. ExpandTree
 * chains the others: ReadFile loads a file, Expand substitutes, and WriteFile stores a changed
 * result, with a failed write going to Fail.
 */
#include "runner_text.h"

#include <fstream>
#include <iostream>
#include <sstream>

namespace e2e {

// A file that cannot be opened reads as "", the same as an empty one; Children relies on this when
// a process vanishes during its scan of /proc.
std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool WriteFile(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing here brings out write errors that buffering would otherwise hide until the
  // destructor.
  return static_cast<bool>(out.flush());
}

std::vector<std::string> SplitLines(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string line; std::getline(ss, line);) out.push_back(line);
  return out;
}

// Empty parts inside are kept but a trailing one is dropped: "a::b:" split at ':' gives "a", ""
// and "b".
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  for (std::string part; std::getline(ss, part, sep);) out.push_back(part);
  return out;
}

std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    // A backslash that ends the text has nothing to escape and stays as it is.
    if (s[i] != '\\' || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    char e = s[++i];
    out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e == 'e' ? '\x1b' : e);
  }
  return out;
}

std::pair<std::string, std::string> Cut(const std::string& s) {
  auto sp = s.find(' ');
  if (sp == std::string::npos) return {s, ""};
  return {s.substr(0, sp), s.substr(sp + 1)};
}

bool NextWord(const std::string& s, size_t& at, std::string& word) {
  while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) at++;
  if (at == s.size()) return false;
  word.clear();
  char quote = 0;
  for (; at < s.size(); at++) {
    char c = s[at];
    if (quote) {
      if (c == quote)
        quote = 0;
      else if (quote == '"' && c == '\\' && at + 1 < s.size())
        word.push_back(s[++at]);
      else
        word.push_back(c);
    } else if (c == '"' || c == '\'') {
      // Quotes do not end a word, so a"b c"d is the single word ab cd, and "" is an empty word
      // that still returns true.
      quote = c;
    } else if (c == ' ' || c == '\t') {
      break;
    } else {
      word.push_back(c);
    }
  }
  return true;
}

std::vector<std::string> Words(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  for (std::string w; NextWord(s, at, w);) out.push_back(w);
  return out;
}

std::string Expand(std::string s, const Placeholders& ph) {
  // The search resumes after the inserted value, so a value holding its own key is not expanded
  // again; later pairs do see it.
  for (const auto& [key, value] : ph)
    for (size_t at = 0; (at = s.find(key, at)) != std::string::npos; at += value.size())
      s.replace(at, key.size(), value);
  return s;
}

void ExpandTree(const fs::path& root, const Placeholders& ph) {
  if (!fs::exists(root)) return;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    // is_regular_file follows links, so links need their own test to keep their targets from being
    // rewritten.
    if (!entry.is_regular_file() || entry.is_symlink()) continue;
    const std::string text = ReadFile(entry.path());
    const std::string expanded = Expand(text, ph);
    if (expanded != text && !WriteFile(entry.path(), expanded)) Fail("cannot write " + entry.path().string());
  }
}

namespace {
int failures = 0;
}

void Fail(const std::string& what) {
  std::cerr << "FAIL: " << what << "\n";
  failures++;
}

int Failures() { return failures; }

}  // namespace e2e
