// File access for configuration files: whole-file reads whose errors keep the
// operating system's cause, and crash-safe replacement of a file's content.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace zuv::config {

// An error "<op> <path>: <reason>" carrying the errno (base::PathError).
base::Error OsError(std::string_view op, std::string_view path, int errnum);

// True when err (or its cause chain) says a file does not exist.
bool IsNotExist(const base::Error& err);

// Reads a regular file whole. Anything else at the path (a FIFO, a device, a folder)
// is refused with "<path>: not a regular file" rather than read.
base::Result<std::string> ReadFile(const std::string& path);

// Replaces the file's content so that a crash leaves either the old or the new bytes:
// a temporary file in the same folder is written, flushed and renamed over the
// target. A symlink is followed so the link stays; an existing file keeps its mode,
// a new one gets 0644.
base::Error WriteFileAtomic(const std::string& path, std::string_view data);

// Where a file that could not be read is kept before a new one takes its name.
std::string SetAsidePath(const std::string& path);
// Renames the file at path to SetAsidePath(path), replacing an older one; nothing at
// path is no error.
base::Error SetAside(const std::string& path);

}  // namespace zuv::config
