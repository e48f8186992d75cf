// Outside Markdown may nest anything thousands deep; rendering stays within the caps
// and within an ordinary thread's stack.
#include <gtest/gtest.h>

#include <thread>

#include "markdown/internal.h"
#include "markdown/markdown.h"

namespace zuv::markdown {
namespace {

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Deep, TenThousandLevelsRenderOnADefaultThread) {
  constexpr int kDeep = 10000;
  std::string src;
  src += repeat(">", kDeep) + " quoted\n\n";
  src += repeat("- ", kDeep) + "item\n\n";
  src += repeat("*", kDeep) + "em" + repeat("*", kDeep) + "\n\n";
  src += repeat("[", kDeep) + "link" + repeat("](u)", kDeep) + "\n\n";
  // The outermost block's scan counts all the openers and closers, so the tail stays outside it,
  // while openers past kMaxDetailsDepth are left as text.
  src += repeat("<details>\n", kDeep) + "inner\n" + repeat("</details>\n", kDeep);
  src += "tail\n";

  std::vector<Line> lines;
  size_t details = 0;
  // Parsing, opening, rendering, wrapping and destroying the document all happen on this thread,
  // so recursion in any of them has to fit its default stack.
  std::thread t([&] {
    auto doc = Parse(src);
    details = doc.Details().size();
    // Details() lists nested blocks too, so one flat loop opens each level; a closed one would
    // hide its content from Render.
    for (auto* d : doc.Details()) d->Open = true;
    lines = doc.Render();
    for (const auto& l : lines) WrapLine(l, 20);
  });
  t.join();
  EXPECT_EQ(details, static_cast<size_t>(kMaxDetailsDepth));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().Text(), "tail");
  bool quoted = false, item = false, em = false, link = false;
  for (const auto& l : lines) {
    const auto text = l.Text();
    // Matching by ending or substring ignores the prefixes that nesting puts in front of the text.
    quoted |= text.ends_with("quoted");
    item |= text.ends_with("item");
    em |= text.find("em") != std::string::npos;
    link |= text.find("link") != std::string::npos;
    // Prefixes stop growing at the cap.
    EXPECT_LE(l.Spans.size(), static_cast<size_t>(kMaxRenderDepth) + 8);
  }
  EXPECT_TRUE(quoted);
  EXPECT_TRUE(item);
  EXPECT_TRUE(em);
  EXPECT_TRUE(link);
}

}  // namespace
}  // namespace zuv::markdown
