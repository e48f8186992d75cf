// Keeps only the last bytes of a command's combined output.
#pragma once

#include <string>
#include <string_view>

namespace zuv::update {

inline constexpr size_t kTailBytes = 8192;

class tailWriter {
 public:
  // Always takes the whole write.
  size_t Write(std::string_view data) {
    if (data.size() >= kTailBytes) {
      buf_.assign(data.substr(data.size() - kTailBytes));
    } else {
      buf_.append(data);
      if (buf_.size() > kTailBytes) buf_.erase(0, buf_.size() - kTailBytes);
    }
    return data.size();
  }
  const std::string& String() const { return buf_; }

 private:
  std::string buf_;
};

}  // namespace zuv::update
