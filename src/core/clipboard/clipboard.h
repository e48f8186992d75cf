// The clipboard bridge. It holds its own copy of the last text set, so copy and paste
// work inside the program without any system clipboard, and also hands the text to
// the host: to the terminal as an OSC 52 sequence and to the desktop clipboard through
// wl-copy, xclip or xsel. Reading prefers the desktop clipboard and falls back to the
// held copy. Nothing fails visibly: a missing, failing or hanging helper is skipped.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuv::clipboard {

// Receives the OSC 52 sequence in one call; errors are the writer's to swallow.
using Writer = std::function<void(std::string_view bytes)>;

// A helper program found on PATH (absolute entries only) and its arguments.
struct Program {
  std::string Path;
  std::vector<std::string> Args;
  friend bool operator==(const Program&, const Program&) = default;
};

// wl-copy under Wayland, else xclip or xsel under X11 (WAYLAND_DISPLAY, DISPLAY).
std::optional<Program> FindCopyCmd();
std::optional<Program> FindPasteCmd();

// A helper gets this long before its process group is killed, then this much more for
// its output to close.
inline constexpr std::chrono::milliseconds kHelperLimit{1000};
inline constexpr std::chrono::milliseconds kHelperGrace{100};

class Bridge {
 public:
  // Holds the text, then (unless disabled) writes OSC 52 and runs the copy helper.
  void Set(std::string_view text);
  // The desktop clipboard when it yields text, else the held text.
  std::string Get();
  // Asked before every read, outside the lock: true refuses the read, which gives "".
  void SetReadGate(std::function<bool()> refused);
  // Registers where the OSC 52 sequence goes (the terminal device).
  void SetOSCWriter(Writer w);
  // From now on only the held text is used (scripted runs). There is no way back.
  void DisableSystem();
  bool SystemEnabled() const;

 private:
  mutable std::mutex mu_;
  std::string held_;
  bool system_ = true;
  Writer writer_;
  std::function<bool()> gate_;
};

// The process-wide bridge and shorthands for it.
Bridge& Default();
inline void Set(std::string_view text) { Default().Set(text); }
inline std::string Get() { return Default().Get(); }
inline void SetOSCWriter(Writer w) { Default().SetOSCWriter(std::move(w)); }
inline void DisableSystem() { Default().DisableSystem(); }


}  // namespace zuv::clipboard
