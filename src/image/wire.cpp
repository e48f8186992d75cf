/*
 * Turns pictures and placements into kitty graphics escape sequences and hands them to a sink.
 * Transmit compresses the pixels, encodes them as Base64 and sends them in chunks; the graphics
 * commands all go through WriteAPC, which frames them. The key q=2 asks the terminal for no
 * replies, so nothing has to be read back.
 */
#include "image/wire.h"

#include <fmt/format.h>
#include <zlib.h>

#include <string>

#include "base/text.h"

namespace zuv::image {
namespace {

base::Result<std::string> Compress(const std::vector<uint8_t>& in) {
  uLongf cap = compressBound(static_cast<uLong>(in.size()));
  std::string out(cap, '\0');
  // cap goes in as the room available and comes back as the size used; level 1 favours speed over
  // size.
  int rc = compress2(reinterpret_cast<Bytef*>(out.data()), &cap, in.data(), static_cast<uLong>(in.size()), 1);
  if (rc != Z_OK) return base::Error::New(std::string("zlib: ") + zError(rc));
  out.resize(cap);
  return out;
}

}  // namespace

base::Error WriteAPC(const Sink& sink, std::string_view control, std::string_view payload) {
  std::string seq;
  // The 6 is the framing: three bytes to open, the semicolon, two to close.
  seq.reserve(control.size() + payload.size() + 6);
  seq += "\x1b_G";
  seq += control;
  seq += ';';
  seq += payload;
  seq += "\x1b\\";
  if (auto err = sink(seq)) return base::Error::Wrap("image: write kitty sequence", err);
  return {};
}

// Sends already encoded Base64 text for a source in chunks; split out so the chunking
// can be checked on exact text lengths.
base::Error TransmitEncoded(const Sink& sink, const Source& src, std::string_view b64) {
  size_t off = 0;
  bool first = true;
  // Runs once even for empty text. With kChunkSize + 1 characters it sends m=1, then a
  // one-character chunk with m=0; only the first chunk carries the picture's keys.
  do {
    std::string_view chunk = b64.substr(off, kChunkSize);
    off += chunk.size();
    int more = off < b64.size() ? 1 : 0;
    std::string control =
        first ? fmt::format("a=t,q=2,f=32,o=z,t=d,s={},v={},i={},m={}", src.W, src.H, src.ID, more)
              : fmt::format("m={}", more);
    if (auto err = WriteAPC(sink, control, chunk)) return err;
    first = false;
  } while (off < b64.size());
  return {};
}

base::Error Transmit(const Sink& sink, const Source* src) {
  if (!src || src->Pix.empty()) return base::Error::New("image: transmit nil source");
  auto z = Compress(src->Pix);
  if (!z) return base::Error::Wrap("image: compress", z.error());
  return TransmitEncoded(sink, *src, base::Base64Encode(*z));
}

base::Error Place(const Sink& sink, const Placement& p) {
  // Cells count from 0, the terminal's cursor from 1; the picture appears at the cursor, and C=1
  // keeps the cursor there.
  if (auto err = sink(fmt::format("\x1b[{};{}H", p.Cell.Y + 1, p.Cell.X + 1)))
    return base::Error::Wrap("image: write cursor position", err);
  return WriteAPC(
      sink,
      fmt::format("a=p,q=2,i={},p={},C=1,x={},y={},w={},h={},c={},r={},z={}", p.SourceID, p.PlacementID,
                  p.Src.MinX, p.Src.MinY, p.Src.Dx(), p.Src.Dy(), p.Cell.W, p.Cell.H, p.Z),
      "");
}

base::Error DeletePlacement(const Sink& sink, uint64_t source_id, uint32_t placement_id) {
  return WriteAPC(sink, fmt::format("a=d,q=2,d=i,i={},p={}", source_id, placement_id), "");
}

base::Error DeleteImage(const Sink& sink, uint64_t source_id) {
  return WriteAPC(sink, fmt::format("a=d,q=2,d=I,i={}", source_id), "");
}

}  // namespace zuv::image
