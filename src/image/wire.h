// The kitty graphics commands: each is one APC sequence, and every command asks the
// terminal for no reply (q=2), so nothing comes back on the input stream.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "image/image.h"

namespace zuv::image {

// Where escape sequences go: the terminal's raw output, or a buffer.
using Sink = std::function<base::Error(std::string_view)>;

// Base64 text is sent in chunks of this many characters.
inline constexpr size_t kChunkSize = 4096;

base::Error WriteAPC(const Sink& sink, std::string_view control, std::string_view payload);
// Sends the pixels, zlib-compressed, in chunks.
base::Error Transmit(const Sink& sink, const Source* src);
// Transmit after compression and encoding: sends Base64 text in chunks.
base::Error TransmitEncoded(const Sink& sink, const Source& src, std::string_view b64);
// Moves the cursor to the placement's top-left cell, then places it.
base::Error Place(const Sink& sink, const Placement& p);
base::Error DeletePlacement(const Sink& sink, uint64_t source_id, uint32_t placement_id);
// Deletes an image and all its placements.
base::Error DeleteImage(const Sink& sink, uint64_t source_id);

}  // namespace zuv::image
