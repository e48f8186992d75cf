// Line lists as views: lets text-model operations take any random-access list whose
// elements read as text (std::string, std::string_view, a buffer's lines) without
// copying the text.
#pragma once

#include <concepts>
#include <ranges>
#include <span>
#include <string_view>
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

}  // namespace zuv::base
