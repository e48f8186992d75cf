// Byte streams a connection reads and writes: small interfaces, and one implementation
// over file descriptors (pipes and sockets) whose blocked reads and writes end when its
// owner closes it from another thread.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <string_view>

#include "base/error.h"

namespace zuv::jsonrpc {

// "EOF": the stream ended where a message could begin or inside a header line.
const base::Error& ErrEOF();
// "unexpected EOF": the stream ended inside a message body; Is(ErrEOF()) holds.
const base::Error& ErrUnexpectedEOF();
// "stream closed": the owner closed the stream.
const base::Error& ErrStreamClosed();

class ByteReader {
 public:
  virtual ~ByteReader() = default;
  // Reads at least one byte into buf (at most n); ErrEOF at the end of the stream.
  virtual base::Result<size_t> Read(char* buf, size_t n) = 0;
  // Ends blocked and later reads (they fail with ErrStreamClosed). Any thread.
  virtual void Close() = 0;
};

class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  // Writes all of data or fails.
  virtual base::Error Write(std::string_view data) = 0;
  // Ends blocked and later writes. Any thread.
  virtual void Close() = 0;
};

// An optional capability of a writer: takes a whole frame in one call.
class FrameWriter {
 public:
  virtual ~FrameWriter() = default;
  virtual base::Error WriteFrame(std::string_view header, std::string_view body) = 0;
};

// Reads from one descriptor and writes to another (or the same, for a socket). Owns
// both; they are closed when the stream is destroyed, never while another thread may
// still be using them. Close wakes blocked calls through an eventfd.
class FdStream : public ByteReader, public ByteWriter {
 public:
  // Takes ownership of read_fd and write_fd (either may be -1; they may be equal).
  static base::Result<std::shared_ptr<FdStream>> Make(int read_fd, int write_fd);
  ~FdStream() override;
  FdStream(const FdStream&) = delete;
  FdStream& operator=(const FdStream&) = delete;

  base::Result<size_t> Read(char* buf, size_t n) override;
  base::Error Write(std::string_view data) override;
  void Close() override;

 private:
  FdStream(int rfd, int wfd, int wake);
  int rfd_;
  int wfd_;
  int wake_;  // eventfd; readable once closed
  bool wsock_ = false;
  std::mutex write_mu_;  // one writer at a time, so partial writes never interleave
};

}  // namespace zuv::jsonrpc
