/*
 * Decodes a catalog as one flat JSON object of strings and refuses everything else, duplicate keys
 * included. DecodeMessages runs the SAX parser over the bytes, and its events drive a small state
 * machine: start, then key and value in turn, then done. A handler that returns false stops the
 * parse, so a nested value is refused at its opening bracket and no document tree is built. The
 * recorded error takes precedence over the parser's own result, and the messages are handed over
 * only after a full parse.
 */
#include <nlohmann/json.hpp>

#include "base/text.h"
#include "i18n/i18n.h"

namespace zuv::i18n {
namespace {

using json = nlohmann::json;

// Reads the token stream of one catalog; the first fault ends the parse with an error.
class StrictHandler : public nlohmann::json_sax<json> {
 public:
  Messages messages;
  base::Error err;

  bool null() override { return NotString(); }
  bool boolean(bool) override { return NotString(); }
  bool number_integer(number_integer_t) override { return NotString(); }
  bool number_unsigned(number_unsigned_t) override { return NotString(); }
  bool number_float(number_float_t, const string_t&) override { return NotString(); }
  bool binary(binary_t&) override { return NotString(); }
  bool start_array(std::size_t) override { return NotString(); }
  bool end_array() override { return NotString(); }

  bool string(string_t& val) override {
    // A string outside kValue can only be the top-level value, as in "text" alone, because the
    // parser reports member names through key().
    if (state_ != kValue) return NotString();
    // The emplace cannot collide, since key() has already refused a name that is present.
    messages.emplace(std::move(key_), std::move(val));
    state_ = kKey;
    return true;
  }

  bool start_object(std::size_t) override {
    if (state_ == kStart) {
      state_ = kKey;
      return true;
    }
    return NotString();
  }

  bool key(string_t& val) override {
    // The check comes before the value is read, so a repeated key is reported even when its second
    // value is not a string.
    if (messages.count(val)) return Fail("duplicate message " + base::Quote(val));
    key_ = std::move(val);
    state_ = kValue;
    return true;
  }

  bool end_object() override {
    // This is the end of the outermost object, as start_object admits no other.
    state_ = kDone;
    return true;
  }

  // The state picks the wording: before the object opens or after it closes, the fault is
  // described in catalog terms, and the parser's own text is used only inside the object.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    if (state_ == kStart) return Fail("catalog must be a JSON object");
    if (state_ == kDone) return Fail("unexpected data after catalog");
    return Fail(ex.what());
  }

 private:
  // kKey waits for a member name or the closing brace; in kValue, key_ names the member whose
  // value is due.
  enum State { kStart, kKey, kValue, kDone };

  bool NotString() {
    if (state_ == kStart) return Fail("catalog must be a JSON object");
    if (state_ == kDone) return Fail("unexpected data after catalog");
    return Fail("message " + base::Quote(key_) + " must be a string");
  }
  bool Fail(std::string msg) {
    if (!err) err = base::Error::New(std::move(msg));
    return false;
  }

  State state_ = kStart;
  std::string key_;
};

}  // namespace

base::Result<Messages> DecodeMessages(std::string_view data) {
  if (auto err = base::JSONNulError(data)) return err;
  StrictHandler h;
  // The final true makes the parser demand the end of input after the object, so "{} x" arrives in
  // parse_error with the state at kDone.
  bool ok = json::sax_parse(data.begin(), data.end(), &h, json::input_format_t::json, true);
  if (h.err) return h.err;
  if (!ok) return base::Error::New("catalog must be a JSON object");
  return std::move(h.messages);
}

}  // namespace zuv::i18n
