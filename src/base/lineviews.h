// Line lists as views: lets text-model operations take any random-access list whose
// elements read as text (std::string, std::string_view, a buffer's lines) without
// copying the text.
#pragma once

#include <concepts>
#include <cstddef>
#include <ranges>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zuv::base {

template <class R>
concept LineRange = std::ranges::random_access_range<const R> && std::ranges::sized_range<const R> &&
    std::convertible_to<std::ranges::range_reference_t<const R>, std::string_view>;

// A list of lines that is not already a span of views (those are taken as they are).
template <class R>
concept OtherLineRange = LineRange<R> && !std::convertible_to<const R&, std::span<const std::string_view>>;

// Two lists of lines of which at least one is not a span of views: the overloads taking
// any lists turn both into views.
// Written `template <class A, LinesPairedWith<A> B>`.
template <class B, class A>
concept LinesPairedWith = LineRange<A> && LineRange<B> &&(OtherLineRange<A> || OtherLineRange<B>);

// Views of the lines; the lines must outlive the result.
template <LineRange R>
std::vector<std::string_view> ViewsOf(const R& lines) {
  std::vector<std::string_view> out;
  out.reserve(std::ranges::size(lines));
  for (const auto& line : lines) out.emplace_back(line);
  return out;
}

// A borrowed list of lines of any kind, read through one indirect call per line, so
// an interface can take a buffer's lines or a vector of strings without a template
// and without copying. The list must outlive the reference.
class LinesRef {
 public:
  LinesRef() = default;
  template <LineRange R>
    requires(!std::same_as<std::remove_cvref_t<R>, LinesRef>)
  LinesRef(const R& lines)  // NOLINT: any list of lines reads as one
      : obj_(&lines), size_(std::ranges::size(lines)), at_([](const void* o, size_t i) -> std::string_view {
          return std::string_view(std::ranges::begin(*static_cast<const R*>(o))[static_cast<std::ptrdiff_t>(i)]);
        }) {}

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view operator[](size_t i) const { return at_(obj_, i); }
  std::vector<std::string> Strings() const {
    std::vector<std::string> out;
    out.reserve(size_);
    for (size_t i = 0; i < size_; ++i) out.emplace_back(at_(obj_, i));
    return out;
  }

 private:
  const void* obj_ = nullptr;
  size_t size_ = 0;
  std::string_view (*at_)(const void*, size_t) = nullptr;
};

}  // namespace zuv::base
