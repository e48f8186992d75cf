// In-memory streams for the module's tests and fuzz targets.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "jsonrpc/stream.h"

namespace zuv::jsonrpc::testing {

// Serves fixed bytes in pieces of at most `piece` bytes, then EOF.
class StringReader : public ByteReader {
 public:
  explicit StringReader(std::string data, size_t piece = 1 << 20)
      : StringReader(std::make_shared<const std::string>(std::move(data)), piece) {}
  // Shares the bytes instead of copying them (benchmarks).
  StringReader(std::shared_ptr<const std::string> data, size_t piece) : data_(std::move(data)), piece_(piece) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ >= data_->size()) return ErrEOF();
    size_t take = std::min({n, piece_, data_->size() - pos_});
    std::memcpy(buf, data_->data() + pos_, take);
    pos_ += take;
    return take;
  }
  void Close() override {}

 private:
  std::shared_ptr<const std::string> data_;
  size_t piece_;
  size_t pos_ = 0;
};

// Collects everything written.
class StringWriter : public ByteWriter {
 public:
  base::Error Write(std::string_view data) override {
    std::lock_guard<std::mutex> lock(mu_);
    out_ += data;
    writes_++;
    return {};
  }
  void Close() override {}
  std::string out() const {
    std::lock_guard<std::mutex> lock(mu_);
    return out_;
  }
  int writes() const {
    std::lock_guard<std::mutex> lock(mu_);
    return writes_;
  }

 private:
  mutable std::mutex mu_;
  std::string out_;
  int writes_ = 0;
};

}  // namespace zuv::jsonrpc::testing
