// Turns the bytes a terminal sends into key, mouse, paste and focus events. Holds an
// incomplete sequence until more bytes arrive, so input split anywhere decodes alike;
// a held lone ESC is resolved by Expire after a short time-out.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tui/event.h"

namespace zuv::tui {

// What the terminal sent in answer to a query (a private CSI report or a DCS string);
// never a key.
struct HostReply {
  bool dcs = false;
  // CSI: the parameters and the final byte ("?1u", "?62;22c"); DCS: what follows
  // ESC P up to the string terminator (">|tmux 3.3a").
  std::string text;
  friend bool operator==(const HostReply&, const HostReply&) = default;
};

class InputDecoder {
 public:
  // Longest CSI, OSC or DCS sequence held before its bytes are passed on as text.
  static constexpr size_t kMaxSequence = 4096;

  void Feed(std::string_view bytes, std::vector<Event>& out);
  // Resolves the held bytes as if no more will come: a lone ESC is the Escape key,
  // ESC plus one byte is Alt plus that key.
  void Expire(std::vector<Event>& out);
  // Bytes are held waiting for the rest of a sequence (or the ESC time-out), or a long
  // answer is being dropped.
  bool Pending() const { return !buf_.empty() || dropping_ != 0; }
  // While on (answers to queries are due), a string longer than the cap is taken for a
  // long answer and dropped up to its end (or the time-out), instead of passed on as
  // text.
  void HoldStrings(bool on) { hold_strings_ = on; }
  // What is held is a lone ESC (an Escape press, or the start of a sequence).
  bool HoldsLoneEscape() const { return buf_ == "\x1b"; }
  bool InPaste() const { return in_paste_; }
  // Ends a paste whose end never came: what is held is resolved, then the paste's end.
  void EndPaste(std::vector<Event>& out);
  // The replies decoded since the last call.
  std::vector<HostReply> TakeReplies() { return std::exchange(replies_, {}); }

 private:
  void Run(std::vector<Event>& out, bool final);
  size_t ParseNormal(size_t pos, std::vector<Event>& out, bool final, bool allow_esc);
  size_t ParsePaste(size_t pos, std::vector<Event>& out, bool final);
  size_t ParseEsc(size_t pos, std::vector<Event>& out, bool final);
  size_t ParseCSI(size_t pos, std::vector<Event>& out, bool final);
  size_t ParseSS3(size_t pos, std::vector<Event>& out, bool final);
  size_t ParseString(size_t pos, std::vector<Event>& out, bool final);
  size_t DropAnswer(size_t pos);
  size_t ParseChar(size_t pos, std::vector<Event>& out, bool final);
  void Csi(std::string_view params, char final, std::vector<Event>& out);
  void SgrMouse(std::string_view params, bool release, std::vector<Event>& out);
  void Mouse(int b, int x, int y, bool release, std::vector<Event>& out);

  std::string buf_;
  std::vector<HostReply> replies_;
  bool in_paste_ = false;
  bool hold_strings_ = false;
  char dropping_ = 0;  // the introducer of the long answer being dropped
  bool drop_esc_ = false;
  uint16_t held_buttons_ = 0;
};

}  // namespace zuv::tui
