// Text and file helpers of the end-to-end runner.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p);
bool WriteFile(const fs::path& p, const std::string& text);
std::vector<std::string> SplitLines(const std::string& s);
std::vector<std::string> Split(const std::string& s, char sep);
// \n, \t, \e and \<any> stand for a line feed, a tab, an escape and the character.
std::string Unescape(const std::string& s);
// First word and the rest.
std::pair<std::string, std::string> Cut(const std::string& s);
// The next word of `s` from `at` (white space skipped; "…" and '…' quote, a backslash
// escapes the next character inside double quotes); `at` moves past it. False at the end.
bool NextWord(const std::string& s, size_t& at, std::string& word);
std::vector<std::string> Words(const std::string& s);

// Texts such as "{work}" and what stands for them.
using Placeholders = std::vector<std::pair<std::string, std::string>>;
std::string Expand(std::string s, const Placeholders& ph);
// Rewrites every regular file under `root` that holds a placeholder; others keep their
// bytes (and every file its mode).
void ExpandTree(const fs::path& root, const Placeholders& ph);

// Reports a failed check; the case fails when any was reported.
void Fail(const std::string& what);
int Failures();

}  // namespace e2e
