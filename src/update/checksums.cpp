/*
 * Turns checksum text into a map from file name to digest, one line at a time, and stops at the
 * first line that breaks a rule, so a caller gets a complete map or an error. Empty text gives an
 * empty map.
 */
#include "update/checksums.h"

#include <cctype>

#include "base/text.h"

namespace zuv::update {

base::Result<std::map<std::string, std::string>> ParseChecksums(std::string_view text) {
  std::map<std::string, std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Moves past the newline, so one at the very end doesn't produce an extra blank line.
    start = end == std::string_view::npos ? text.size() : end + 1;
    if (line.size() > kMaxChecksumLine)
      return base::Error::New("checksum line longer than " + std::to_string(kMaxChecksumLine) + " bytes");
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto fields = base::Fields(line);
    // 64 hexadecimal digits are the 32 bytes of a SHA-256. A name with a space in it makes three
    // fields and is refused.
    if (fields.size() != 2 || fields[0].size() != 64)
      return base::Error::New("invalid checksum line " + base::Quote(line));
    std::string digest;
    for (char c : fields[0]) {
      if (!std::isxdigit(static_cast<unsigned char>(c)))
        return base::Error::New("invalid hexadecimal digit " + base::Quote(std::string(1, c)) +
                                " in checksum line " + base::Quote(line));
      digest += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::string_view name = fields[1];
    if (name.starts_with('*')) name.remove_prefix(1);
    // The star is already gone, so "a" and "*a" count as the same name.
    if (!out.emplace(std::string(name), std::move(digest)).second)
      return base::Error::New("duplicate checksum for " + std::string(name));
  }
  return out;
}

}  // namespace zuv::update
