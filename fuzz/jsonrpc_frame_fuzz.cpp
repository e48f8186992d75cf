// Framed messages on arbitrary bytes: Receive runs until it fails, without a limit and
// with the forwarding socket's, never holding much more than it was given, and every
// raw value of a decoded message reads again as JSON on its own.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "jsonrpc/codec.h"
#include "jsonrpc/testing.h"

namespace {

using namespace zuv::jsonrpc;

void CheckRaw(const RawMessage& r) {
  if (!r.empty() && json::Validate(r.data)) std::abort();
}

void Drain(const std::string& input, int64_t limit) {
  Codec c(std::make_shared<testing::StringReader>(input, 97), std::make_shared<testing::StringWriter>(), limit);
  for (int i = 0; i < 100000; i++) {
    auto body = c.ReceiveBody();
    if (!body.ok()) return;
    if (body->size() > input.size()) std::abort();
    if (limit > 0 && static_cast<int64_t>(body->size()) > limit) std::abort();
    auto m = Message::Decode(*body);
    if (!m.ok()) return;
    CheckRaw(m->ID);
    CheckRaw(m->Result);
    CheckRaw(m->Params);
    if (m->Error) CheckRaw(m->Error->Data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  Drain(input, 0);
  Drain(input, 1048576);
  return 0;
}
