/*
 * Checks the way from source text to display lines: Parse splits off details blocks, Toggle
 * changes their state and Render shows the result. Tables of cases then pin down the steps
 * underneath: where a details element starts and ends, how code spans are masked so that tags in
 * them do not count, which lines end a paragraph, how fences match, and how HTML and character
 * references become text.
 */
#include <gtest/gtest.h>

#include "markdown/internal.h"
#include "markdown/markdown.h"
#include "markdown/testing_test.h"

namespace zuv::markdown {
namespace {

std::vector<std::string> texts(const std::vector<Line>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(l.Text());
  return out;
}

TEST(Document, ClosedDetailsAtTheEndIsOneLineAndAnOpenEmptyOneFour) {
  auto closed = Render("<details>\n</details>");
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0].Kind, LineDetailSummary);
  EXPECT_EQ(closed[0].Text(), "▶ Details");
  EXPECT_EQ(closed[0].DetailID, 1);

  // Inside a document the closing blank stays.
  auto doc = Parse("<details open>\n</details>\n\nafter");
  // The open block gives four lines: the summary, a blank, one plain line for the empty content,
  // and the closing blank, which stays because "after" follows.
  EXPECT_EQ(texts(doc.Render()), (std::vector<std::string>{"▼ Details", "", "", "", "after"}));
  const auto lines = doc.Render();
  EXPECT_EQ(lines[1].Kind, LineBlank);
  EXPECT_EQ(lines[2].Kind, LinePlain);
  EXPECT_EQ(lines[3].Kind, LineBlank);
}

// The second block lies inside the first and the third beside it, so with all of them closed only
// 1 and 3 are visible.
TEST(Document, IDsArePreOrderAndVisibilityFollowsOpenStates) {
  auto doc = Parse("<details>\n<details>\ninner\n</details>\n</details>\n<details>\nx\n</details>");
  ASSERT_EQ(doc.Details().size(), 3u);
  EXPECT_EQ(doc.Details()[0]->ID, 1);
  EXPECT_EQ(doc.Details()[1]->ID, 2);
  EXPECT_EQ(doc.Details()[2]->ID, 3);
  EXPECT_EQ(doc.VisibleDetailIDs(), (std::vector<int64_t>{1, 3}));
  EXPECT_TRUE(doc.Toggle(1));
  EXPECT_EQ(doc.VisibleDetailIDs(), (std::vector<int64_t>{1, 2, 3}));
  const auto before = doc.Render();
  EXPECT_FALSE(doc.Toggle(99));
  EXPECT_EQ(doc.Render(), before);
  // A block inside a closed one toggles without becoming visible.
  EXPECT_TRUE(doc.Toggle(1));
  EXPECT_TRUE(doc.Toggle(2));
  EXPECT_TRUE(doc.IsOpen(2));
  EXPECT_EQ(doc.VisibleDetailIDs(), (std::vector<int64_t>{1, 3}));
  EXPECT_FALSE(doc.SetOpen(42, true));
  EXPECT_FALSE(doc.IsOpen(42));
}

// Details() holds raw pointers, so after the move a toggle must still reach the very block that
// the new document renders.
TEST(Document, MovedDocumentKeepsItsDetails) {
  auto doc = Parse("<details>\nx\n</details>");
  Document moved = std::move(doc);
  ASSERT_EQ(moved.Details().size(), 1u);
  EXPECT_TRUE(moved.Toggle(1));
  EXPECT_EQ(moved.Render()[0].Text(), "▼ Details");
}

TEST(Document, FlattenStylesGivesOneStylePerCodePoint) {
  EXPECT_EQ(FlattenStyles({Span{"ab", 6}, Span{"", 9}, Span{"é", 75}}), (std::vector<term::Style>{6, 6, 75}));
}

TEST(Document, WrappableKinds) {
  // The range starts at -1, so a negative value must come out as not wrappable too.
  for (LineKind k = -1; k <= 10; ++k) {
    const bool want = k == 0 || k == 1 || k == 5 || k == 6 || k == 8;
    EXPECT_EQ(Wrappable(k), want) << k;
  }
}

struct DetailsCase {
  const char* name;
  const char* source;
  // When false, the source must give no block at all, and the fields after this one are not looked
  // at.
  bool is_block;
  bool default_open;
  const char* summary;
  std::vector<std::string> content;  // the content document's rendered texts
};

TEST(Details, SplitterCases) {
  // An inner block that opens and closes on one line does not change the nesting count, so "b" is
  // still content. An unclosed summary takes all remaining lines, which leaves the content one
  // empty line. In the last case the code span starts a line earlier and covers the tag.
  const std::vector<DetailsCase> cases = {
      {"upper case open", "<DETAILS OPEN>\nx\n</DETAILS>", true, true, "Details", {"x"}},
      {"no word boundary", "<details class=reopen>\nx\n</details>", true, false, "Details", {"x"}},
      {"data-open counts", "<details data-open>\nx\n</details>", true, true, "Details", {"x"}},
      {"one line", "<details><summary>Title</summary>Body</details> dropped", true, false, "Title", {"Body"}},
      {"summary after blank lines", "<details>\n\n\n<summary>\nLong title\n</summary>\nBody\n</details>", true, false,
       "Long title", {"Body"}},
      {"content without summary", "<details>\nfirst line\n</details>", true, false, "Details", {"first line"}},
      {"empty summary", "<details><summary></summary>\nx\n</details>", true, false, "Details", {"x"}},
      {"summary of tags only", "<details><summary><b></b></summary>\nx\n</details>", true, false, "Details", {"x"}},
      {"inner block on one line", "<details>\n<details>a</details>\nb\n</details>", true, false, "Details",
       {"▶ Details", "", "b"}},
      {"closing line text dropped", "<details>\nkept\nlost</details> also lost", true, false, "Details", {"kept"}},
      {"summary never closes", "<details>\n<summary>Open\nrest one\nrest two", true, false, "Open rest one rest two",
       {""}},
      {"code before tag", "`x` <details>\ny\n</details>", false, false, "", {}},
      {"code span tag", "`<details>`", false, false, "", {}},
      {"indented four", "    <details>\n    x\n    </details>", false, false, "", {}},
      {"inside fence", "```\n<details>\n```", false, false, "", {}},
      {"span begun on the previous line", "a `b\n<details>` c", false, false, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = Parse(c.source);
    if (!c.is_block) {
      EXPECT_TRUE(doc.Details().empty());
      continue;
    }
    ASSERT_FALSE(doc.Details().empty());
    const auto* d = doc.Details()[0];
    EXPECT_EQ(d->DefaultOpen, c.default_open);
    EXPECT_EQ(d->Open, c.default_open);
    EXPECT_EQ(d->Summary, c.summary);
    ASSERT_TRUE(d->Content);
    EXPECT_EQ(texts(d->Content->Render()), c.content);
  }
}

TEST(Details, NestingIsCappedAndDeeperOpenersStayText) {
  std::string src;
  // Five openers more than the cap: the first kMaxDetailsDepth become blocks, and the rest stay
  // text in the innermost one, next to "core".
  for (int i = 0; i < kMaxDetailsDepth + 5; ++i) src += "<details>\n";
  src += "core\n";
  for (int i = 0; i < kMaxDetailsDepth + 5; ++i) src += "</details>\n";
  src += "after\n";
  auto doc = Parse(src);
  EXPECT_EQ(doc.Details().size(), static_cast<size_t>(kMaxDetailsDepth));
  // The closers of the deeper openers still pair with them: "after" is outside.
  const auto lines = doc.Render();
  EXPECT_EQ(lines.back().Text(), "after");
  // That text shows only once each level is open, as a closed block renders just its summary.
  for (auto* d : doc.Details()) d->Open = true;
  bool shown = false;
  for (const auto& l : doc.Render()) shown |= l.Text() == "<details>";
  EXPECT_TRUE(shown);
}

TEST(Mask, CodeSpansBecomeSpacesOfTheSameLength) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a `b` c", "a     c"},
      {"a ``b`` `c", "a       `c"},
      {"\\`x` y`", "\\`x    "},
      {"``a`b``", "       "},
      {"`a``", "`a``"},
  };
  // Only a run of equal length closes a span. In "``a`b``" the single backtick is content, and
  // "`a``" has no partner and stays. In the third case the first backtick is escaped, so the span
  // starts at the second.
  for (const auto& [in, want] : cases) EXPECT_EQ(maskInlineCode(in), want) << in;
  // A span over lines of one paragraph, not past its end; backticks in tags open nothing.
  EXPECT_EQ(maskCodeSpans({"a `b", "", "c` d"}), (std::vector<std::string>{"a `b", "", "c` d"}));
  // A span across a line end is masked on both lines, and each keeps its own length.
  EXPECT_EQ(maskCodeSpans({"a `b", "c` d"}), (std::vector<std::string>{"a   ", "   d"}));
  EXPECT_EQ(maskCodeSpans({"<a title='`'> `x`"}), (std::vector<std::string>{"<a title='`'>    "}));
  // The heading ends the paragraph, so the backtick before it finds no partner.
  EXPECT_EQ(maskCodeSpans({"`a", "# b`"}), (std::vector<std::string>{"`a", "# b`"}));
  EXPECT_EQ(maskCodeSpans({"```", "`a`", "```"}), (std::vector<std::string>{"```", "`a`", "```"}));
}

// A block's content scan stops at its closing line; masking must not read the rest of
// a long paragraph to get there, or many sibling blocks cost quadratic time.
TEST(Mask, MaskerReadsOnlyWhatItNeeds) {
  std::vector<std::string> lines(1000, "plain words");
  lines[1] = "a `code` b";
  size_t furthest = 0;
  LineMasker m(
      [&](size_t k) {
        furthest = std::max(furthest, k);
        return std::string_view(lines[k]);
      },
      lines.size());
  EXPECT_EQ(m.At(1), "a        b");
  EXPECT_LE(furthest, 3u);
  // An unclosed run searches to the paragraph's end, once.
  lines[5] = "`open";
  EXPECT_EQ(m.At(5), "`open");
  EXPECT_EQ(furthest, lines.size() - 1);
}

TEST(Mask, ParagraphStarts) {
  struct C {
    const char* t;
    bool want;
  };
  // A numbered item interrupts only when its number is 1, so "01) x" does and "2. x" does not; a
  // lone "-" counts, a lone "1." does not. A rule needs one repeated character, which leaves out
  // "*-*", and a run of seven hashes is no heading.
  const C cases[] = {{">q", true},   {"# h", true},    {"#h", false},   {"####### h", false}, {"* * *", true},
                     {"-- -", true}, {"*-*", false},   {"===", true},   {"- x", true},        {"-", true},
                     {"- ", true},  {"1. x", true},   {"01) x", true}, {"2. x", false},      {"1.x", false},
                     {"", false},    {"plain", false}, {"1.", false}};
  for (const auto& c : cases) EXPECT_EQ(interruptsParagraph(c.t), c.want) << c.t;
}

TEST(Mask, Fences) {
  EXPECT_EQ(matchFenceStart("```go").value_or("-"), "```");
  EXPECT_EQ(matchFenceStart("~~~~ a`b").value_or("-"), "~~~~");
  EXPECT_FALSE(matchFenceStart("``` a`b"));
  EXPECT_FALSE(matchFenceStart("``"));
  EXPECT_TRUE(matchFenceEnd("`````  ", "````"));
  // A closing run must be at least as long as the opening one, with nothing but blanks behind it.
  EXPECT_FALSE(matchFenceEnd("```", "````"));
  EXPECT_FALSE(matchFenceEnd("```` x", "````"));
  EXPECT_FALSE(matchFenceEnd("```", ""));
}

TEST(Html, ReductionAndReferences) {
  // The escaped "&lt;b&gt;" comes out as "<b>" and is not stripped, so decoding must not run ahead
  // of tag removal. The details tag stays in place while the i tags go.
  EXPECT_EQ(stripHTML("<!-- c\n -->a<br/>b<img alt='A &amp; B' src=x>&lt;b&gt;<details><i>i</i>"),
            "a\nbA & B<b><details>i");
  EXPECT_EQ(rawImageAlt("<img alt=plain>"), "");
  EXPECT_EQ(rawImageAlt("<img src=\"x\" ALT = \"y\">"), "y");
  const std::vector<std::pair<std::string, std::string>> refs = {
      {"&amp;&lt;&gt;", "&<>"},   {"&ampx", "&x"},         {"&notin;", "∉"},        {"&notit;", "¬it;"},
      {"&#65;&#x42;&#X43", "ABC"}, {"&#0;", "\xEF\xBF\xBD"}, {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD"}, {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"&#x80;", "€"},            {"&#x81;", "\xC2\x81"},  {"&bogus; & &#; &#x;", "&bogus; & &#; &#x;"},
  };
  // Zero, surrogates and numbers past the last code point must all give U+FFFD, and the long run
  // of nines must not wrap round to some valid character. Text that is no reference comes back
  // unchanged.
  for (const auto& [in, want] : refs) EXPECT_EQ(decodeReferences(in), want) << in;
}

}  // namespace
}  // namespace zuv::markdown
