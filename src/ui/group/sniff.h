// What a file holds, judged from its first bytes: text, a picture the image view shows,
// or anything else.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::ui {

enum class FileKind { Text, Image, Binary };

struct SniffResult {
  FileKind kind = FileKind::Text;
  std::string head;  // the first bytes read, for images and binaries only
  base::Error err;   // set only when the path is not a regular file (IsNotRegularFile)
};

inline constexpr size_t kSniffBytes = 512;

// The content type of a resource whose type was not declared, from its first bytes
// ("text/html", "image/png", "application/pdf", "text/plain",
// "application/octet-stream", …).
std::string SniffContentType(std::string_view head);

// The kind of a head read from a file: pictures by signature, then binary for a NUL
// byte, invalid UTF-8 (a character cut by the 512-byte limit aside) or a non-text type.
FileKind KindOfHead(std::string_view head);

// Opens without blocking on a FIFO, refuses anything but a regular file (a directory
// is text: loading reports it), reads at most 512 bytes. A failed open is text.
SniffResult sniffFileKind(const std::string& path);

// An existing path of a type other than regular file or directory, links followed.
bool isSpecialFile(const std::string& path);

}  // namespace zuv::ui
