// Pictures in the terminal over the kitty graphics protocol: choosing the protocol,
// loading and decoding files, and the types the wire encoding and the frame layer use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace zuv::image {

enum class Protocol : int { kNone = 0, kKitty = 1 };
std::string_view ToString(Protocol p);  // "kitty" or "none"

// Reads an environment variable; empty when unset.
using Getenv = std::function<std::string(std::string_view)>;
std::string ProcessEnv(std::string_view name);

// Whether the host terminal is taken to understand the protocol.
Protocol Detect(const Getenv& env, int cell_w, int cell_h);
// The image setting ("auto", "kitty" or "none") over Detect; none without a cell size.
Protocol ResolveProtocol(std::string_view setting, const Getenv& env, int cell_w, int cell_h);

inline constexpr int64_t kMaxBytes = 64 << 20;
inline constexpr int kMaxDimension = 16384;
inline constexpr int64_t kMaxPixels = 40'000'000;

// One decoded picture: 8-bit non-premultiplied RGBA rows from the top-left.
struct Source {
  uint64_t ID = 0;   // unique in the process; the protocol's image number
  std::string Path;  // for messages
  std::vector<uint8_t> Pix;
  int W = 0, H = 0;
};

// A rectangle of cells.
struct Rect {
  int X = 0, Y = 0, W = 0, H = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};

// A pixel rectangle of a source; the maximum corner is exclusive.
struct PixelRect {
  int MinX = 0, MinY = 0, MaxX = 0, MaxY = 0;
  int Dx() const { return MaxX - MinX; }
  int Dy() const { return MaxY - MinY; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// One appearance of a source on the screen.
struct Placement {
  uint64_t SourceID = 0;
  uint32_t PlacementID = 0;  // 0: the layer numbers it
  Rect Cell;
  PixelRect Src;
  int Z = 0;
};

// Same picture in the same place; the placement number is not compared.
bool Equal(const Placement& a, const Placement& b);

// The file's bytes, at most kMaxBytes.
base::Result<std::string> ReadFile(const std::string& path);

// Decodes PNG, JPEG or GIF (its first frame); the size caps are checked on the header
// before any pixel is decoded. Safe on any thread.
base::Result<std::shared_ptr<const Source>> Decode(std::string_view data, std::string_view path);

// The format name ("png", "jpeg", "gif") and pixel size read from the header alone.
struct Header {
  std::string Format;
  int W = 0, H = 0;
};
base::Result<Header> DecodeConfig(std::string_view data);

struct CellFit {
  int cols = 0, rows = 0;
  bool ok = false;
  friend bool operator==(const CellFit&, const CellFit&) = default;
};
// The cells an img_w x img_h picture takes inside max_cols x max_rows cells of
// cell_w x cell_h pixels; never enlarged.
CellFit FitCells(int img_w, int img_h, int max_cols, int max_rows, int cell_w, int cell_h);

// A fresh source number.
uint64_t NextSourceID();

}  // namespace zuv::image
