/*
 * Runs Oniguruma over texts given as runes and reports matches in rune positions. A text is first
 * encoded as UTF-8 with maps between rune and byte offsets; a search turns its start into a byte
 * offset and the resulting group bounds back into runes. Each compiled expression owns one region
 * that every search overwrites, so one object must not be searched from two threads at once.
 */
#include "matchwork/oracle/onig.h"

#include <oniguruma.h>

#include <mutex>

#include "base/text.h"

namespace zuv::matchwork::oracle {
namespace {

void InitOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encs[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encs, 1);
  });
}

// Compile errors pass the info, which lets the message quote the pattern; search errors have none
// and pass null.
std::string ErrorText(int code, OnigErrorInfo* info) {
  OnigUChar buf[ONIG_MAX_ERROR_MESSAGE_LEN];
  int n = info ? onig_error_code_to_str(buf, code, info) : onig_error_code_to_str(buf, code);
  return std::string(reinterpret_cast<char*>(buf), n > 0 ? n : 0);
}

}  // namespace

// For "aéb" the rune map is 0, 1, 3, 4 and the byte map 0, 1, -1, 2, 3. The extra last entries let
// a match end at the end of the text.
Utf8Text::Utf8Text(std::span<const int32_t> runes) {
  runeToByte_.reserve(runes.size() + 1);
  for (int32_t r : runes) {
    runeToByte_.push_back(static_cast<int>(bytes_.size()));
    const size_t before = bytes_.size();
    base::AppendRune(bytes_, r);
    byteToRune_.resize(bytes_.size(), -1);
    byteToRune_[before] = static_cast<int>(runeToByte_.size()) - 1;
  }
  runeToByte_.push_back(static_cast<int>(bytes_.size()));
  byteToRune_.push_back(static_cast<int>(runes.size()));
}

struct OnigRegex::Impl {
  regex_t* reg = nullptr;
  OnigRegion* region = nullptr;
};

OnigRegex::~OnigRegex() {
  if (!impl_) return;
  if (impl_->region) onig_region_free(impl_->region, 1);
  if (impl_->reg) onig_free(impl_->reg);
}

base::Result<std::unique_ptr<OnigRegex>> OnigRegex::Compile(std::string_view pattern, bool ignoreCase) {
  return compile(pattern, ignoreCase ? ONIG_OPTION_IGNORECASE : ONIG_OPTION_NONE, false);
}

base::Result<std::unique_ptr<OnigRegex>> OnigRegex::CompileRuby(std::string_view pattern) {
  return compile(pattern, ONIG_OPTION_CAPTURE_GROUP, true);
}

base::Result<std::unique_ptr<OnigRegex>> OnigRegex::compile(std::string_view pattern, unsigned options, bool ruby) {
  InitOnce();
  std::unique_ptr<OnigRegex> re(new OnigRegex);
  re->impl_ = std::make_unique<Impl>();
  OnigErrorInfo info;
  const auto* p = reinterpret_cast<const OnigUChar*>(pattern.data());
  int rc = onig_new(&re->impl_->reg, p, p + pattern.size(), options, ONIG_ENCODING_UTF8,
                    ruby ? ONIG_SYNTAX_RUBY : ONIG_SYNTAX_ONIGURUMA, &info);
  // The early return destroys the object, and the null pointer keeps its destructor from freeing
  // an expression that was never built.
  if (rc != ONIG_NORMAL) {
    re->impl_->reg = nullptr;
    return base::Errorf("oniguruma: {}", ErrorText(rc, &info));
  }
  re->impl_->region = onig_region_new();
  return re;
}

base::Error OnigRegex::Search(std::span<const int32_t> text, int start, std::vector<Span>& out) {
  return Search(Utf8Text(text), start, out);
}

base::Error OnigRegex::Search(const Utf8Text& text, int start, std::vector<Span>& out) {
  out.clear();
  const auto* s = reinterpret_cast<const OnigUChar*>(text.bytes().data());
  const auto* end = s + text.bytes().size();
  const auto* from = s + text.ByteOf(start);
  OnigRegion* region = impl_->region;
  onig_region_clear(region);
  int rc = onig_search(impl_->reg, s, end, from, end, region, ONIG_OPTION_NONE);
  // A mismatch is no error: the caller sees it as an empty result.
  if (rc == ONIG_MISMATCH) return {};
  if (rc < 0) return base::Errorf("oniguruma: {}", ErrorText(rc, nullptr));
  out.resize(region->num_regs);
  for (int i = 0; i < region->num_regs; ++i) {
    // Groups that took no part keep the default Span.
    if (region->beg[i] < 0) continue;
    const int b = text.RuneOf(region->beg[i]);
    const int e = text.RuneOf(region->end[i]);
    out[i] = Span{b, e - b};
  }
  return {};
}

}  // namespace zuv::matchwork::oracle
