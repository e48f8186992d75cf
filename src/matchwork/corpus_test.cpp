// The engine's corpus: patterns and texts with hand-checked results, searched with every
// optimisation on and with the test switch turning them all off.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "base/text.h"
#include "matchwork/regexp.h"
#include "matchwork/syntax/optimizations.h"

namespace zuv::matchwork {
namespace {

// Keeps empty fields, so the result holds one entry more than there are separators: "a\t\tb" gives
// "a", "" and "b", and a trailing tab gives an empty last field. The field count check in the test
// relies on this.
std::vector<std::string> Split(const std::string& line, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : line) {
    if (c == sep) {
      out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  out.push_back(cur);
  return out;
}

std::vector<int32_t> DecodeText(const std::string& s) {
  std::vector<int32_t> out;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      const char e = s[i + 1];
      if (e == 'u' && i + 5 < s.size()) {
        out.push_back(static_cast<int32_t>(std::stoi(s.substr(i + 2, 4), nullptr, 16)));
        i += 6;
        continue;
      }
      out.push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
      i += 2;
      continue;
    }
    int len = 1;
    out.push_back(base::DecodeRune(s, i, &len));
    i += len;
  }
  return out;
}

// Letters combine by OR, so their order and repeats don't matter; an unlisted letter is ignored.
int32_t Options(const std::string& letters) {
  int32_t o = 0;
  for (char c : letters) {
    switch (c) {
      case 'i': o |= IgnoreCase; break;
      case 'm': o |= Multiline; break;
      case 'n': o |= ExplicitCapture; break;
      case 's': o |= Singleline; break;
      case 'x': o |= IgnorePatternWhitespace; break;
      case 'r': o |= RightToLeft; break;
      case 'e': o |= ECMAScript; break;
      default: break;
    }
  }
  return o;
}

// Each capture becomes group:start:length in the order the engine reports them, so group 0 at rune
// 2 with length 3 reads "0:2:3". Captures are joined by single spaces, and an empty list reads
// "none".
std::string Format(const std::vector<CaptureIndex>& caps) {
  if (caps.empty()) return "none";
  std::string s;
  for (const auto& c : caps) {
    if (!s.empty()) s += ' ';
    s += std::to_string(c.GroupNumber) + ":" + std::to_string(c.RuneIndex) + ":" + std::to_string(c.RuneLength);
  }
  return s;
}

// Errors come back as text, so a corpus line can expect one just as it expects captures, and a
// failure shows up in the comparison. The pattern is compiled anew on each call, which lets the
// caller's optimisation switch cover compiling as well as searching.
std::string SearchOnce(const std::string& pattern, int32_t options, const std::vector<int32_t>& text, int start) {
  auto re = Compile(pattern, static_cast<RegexOptions>(options));
  if (!re.ok()) return "error: " + re.error().message();
  std::vector<CaptureIndex> out;
  if (auto err = (*re)->FindRunesCaptureIndicesWithMemo(text, 0, start, -1, nullptr, out)) return "error: " + err.message();
  return Format(out);
}

TEST(CorpusTest, ResultsWithAndWithoutOptimisations) {
  std::ifstream in(std::string(ZUV_TESTDATA_DIR) + "/corpus.tsv");
  ASSERT_TRUE(in) << "corpus missing";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = Split(line, '\t');
    // The fields are pattern, option letters, text, start index and expected result.
    ASSERT_EQ(f.size(), 5u) << line;
    const int32_t options = f[1] == "-" ? 0 : Options(f[1]);
    const auto text = DecodeText(f[2]);
    const int start = std::stoi(f[3]);
    const std::string on = SearchOnce(f[0], options, text, start);
    std::string off;
    {
      // The switch lives only for this block, so the next line of the corpus compiles with
      // optimisations again.
      syntax::NoOptimizations noOpt;
      off = SearchOnce(f[0], options, text, start);
    }
    EXPECT_EQ(on, f[4]) << f[0] << " on " << f[2];
    EXPECT_EQ(off, on) << f[0] << " on " << f[2];
    ++cases;
  }
  // Without this a corpus holding just blank lines and # comments would pass.
  EXPECT_GT(cases, 0);
}

}  // namespace
}  // namespace zuv::matchwork
