// Patterns of the tree rewrites with texts that match and texts that nearly do, shared by
// the tree-level corpus and the engine's on/off comparison.
#pragma once

#include <vector>

#include "matchwork/syntax/options.h"

namespace zuv::matchwork::syntax {

// A row holds no expected result. The tree-level test takes the unreduced tree's answer as the
// right one, so a row is useful only when a text tells a wrong rewrite from a correct one. For
// example, a*a[ab] folds to a loop of at least one 'a' before [ab]; the text "a" must then fail,
// but would match if the added minimum were lost.
struct ReduceCorpusCase {
  // Has to parse under opts, both with and without rewrites: the tree-level test asserts on each
  // parse, so one bad pattern keeps the rows after it from running.
  const char* pattern;
  // The tree-level test searches a text from each rune position, its end included, so "aaab" is
  // searched five times and "" once. Positions count runes, not bytes. A zero byte would end the
  // text early, as these are C strings.
  std::vector<const char*> texts;
  // Comes last so that rows can leave it out. It is part of what identifies a row: a+$ is listed
  // twice, and only under Multiline does it match the "aa" of "aa\nb". The tree-level test parses
  // RightToLeft rows but does not match them.
  RegexOptions opts = 0;
};

// Some rows guard cases where a rewrite must hold back. In (?:a{2,})?b, multiplying the counts
// would give a minimum of 2 * 0 = 0 and so a*b, which takes all of "ab", while the real match is
// just the "b" at 1. reduceRep stops there because the outer minimum is 0 and the inner one is
// above 1.
inline const std::vector<ReduceCorpusCase>& ReduceCorpus() {
  // Built once, on the first call. Branch order within a pattern matters: RegroupAtomicRun turns
  // ab, x, ac, y, ad into ab, ac, ad, x, y, so sorting the branches of that row beforehand would
  // leave it nothing to move.
  static const std::vector<ReduceCorpusCase> cases = {
    // Concatenations and loops.
    {"ab", {"ab", "xaby", "a b", "ba"}},
    {"a*a[ab]", {"aaab", "aa", "a", "b", "xaab"}},
    {"a{1,3}aab", {"aaab", "aaaaab", "aaaaaab", "aab", "aaac"}},
    {"a*?ax", {"aaax", "ax", "aaa", "x"}},
    {"a{2}a+x", {"aaax", "aax", "aaaaax"}},
    {"[ab][ab]", {"ab", "a", "ba", "cab"}},
    {"[^a][^a]x", {"bcx", "bax", "ax", "x"}},
    {"[ab]+[ab]x", {"abx", "ax", "ababx", "ab x"}},
    {"(?>a*)(?>a+)x", {"aax", "ax", "x"}},
    {"(?>a*)(?>a*)x", {"aax", "x"}},
    {"a(?:bc)d", {"abcd", "abd", "xabcdx"}},
    {"(?:a+){2,}", {"a", "aa", "aaaa", "baab"}},
    {"(?:a{2,})?b", {"b", "ab", "aab", "aaab"}},
    {"(?:[ab]{2}){3}x", {"ababaax", "ababax", "abababababx"}},
    {"(?:[ab]+?){2,}?x", {"abx", "ax", "aaaax"}},
    {"(?:[ab]+?){2,}?[ab]", {"ab", "abab", "a"}},
    {"(?:a){3}x", {"aaax", "aax"}},
    {"(?>a+){2}", {"!aa", "aaa"}},
    {"(?>a{0,2}){0,2}a", {"aaa", "aa"}},
    {"(?>b{1,3}){0,2}^\\b", {"ba", "b"}},
    {"(?:a{1,3}){2}", {"aaaa", "a"}},
    {"(?:)*x", {"x", "y"}},
    {"[a]+?b", {"aab", "b"}},
    {"a(?!)b", {"ab"}},
    {"(?=)a", {"a", "b"}},
    {"(?=a*)b", {"b", "ab"}},
    {"(?(?=a)ab|c)x", {"abx", "cx", "acx", "ax"}},
    {"(a)?(?(1)b|c)x", {"abx", "cx", "acx", "bx"}},
    // Atomic groups.
    {"(?>(?>a*))b", {"aab", "b", "aa"}},
    {"(?>a*?)x", {"ax", "x"}},
    {"(?>a{2,5}?)", {"aaaa", "a"}},
    {"(?>[ab]{3,5}?)c", {"abac", "abc", "ac"}},
    {"(?>|a)b", {"ab", "b"}},
    {"(?>a||b)x", {"ax", "bx", "x"}},
    {"(?>ab|x|ac|y|ad)", {"ad", "y", "ac", "a"}},
    {"(?>a|bc)x", {"ax", "bcx", "bx"}},
    {"(?>a+|b)x", {"aax", "bx", "x"}},
    {"(?>a+b|ab)x", {"aabx", "abx", "ax"}},
    // Alternations.
    {"a|b|c", {"c", "d", "xb"}},
    {"a|[bc]|x", {"x", "y", "b"}},
    {"(?:[^ab]|c)x", {"cx", "ax", "dx"}},
    {"(?:a|(?!)|b)x", {"bx", "cx"}},
    {"(?:a|(?:b|c))x", {"cx", "dx"}},
    {"abc|abd", {"abd", "abe", "xabc"}},
    {"ab|cd|ae", {"ae", "cd", "af", "ce"}},
    {"(?:ab|ca)x", {"cax", "abx", "cx"}},
    {"(?:ab|a)x", {"abx", "ax", "bx"}},
    {"(?:\\d+x|\\d+y)x", {"12yx", "12xx", "12zx"}},
    {"\\dx|\\dy", {"1y", "1z", "x1x"}},
    {"(?:a||b)x", {"bx", "x", "ax"}},
    {"(?:|a|)x", {"ax", "x"}},
    {"(?:\\b|^)x", {"x", "ax", " x"}},
    {"(?:a|\\b|$|b)x", {"x", "ax", "bx", "cx", "c x"}},
    {"(?:ab|(a)|ac)x", {"acx", "ax", "abx"}},
    {"(?:ab|ac|x)q", {"acq", "xq", "aq"}},
    {"(?:abc|xyz)q", {"xyzq", "abcq", "abq", "xyq"}},
    {"(?:a|bc)q", {"aq", "bcq", "bq"}},
    {"(?:[0-9]x|[a-f]|gh)q", {"1xq", "cq", "ghq", "gq", "1q"}},
    {"(?:[a-c]x|[b-d]y)q", {"byq", "bxq", "dyq"}},
    {"abc|(a)|abd", {"abd", "a", "abc"}},
    {"x\u00e9|x\u00e8", {"x\u00e8", "x\u00e9", "xe"}},
    // Atomicity.
    {"a*b", {"aab", "b", "aa", "ab b"}},
    {"a*[ab]c", {"aac", "abc", "aa c", "c"}},
    {"a*a", {"aaa", "b"}},
    {"\\d+x?y", {"12xy", "12y", "12x", "1xy2y"}},
    {"(?:\\d+x?)+y", {"1x2y", "12xy", "1x2x", "1xx2y"}},
    {"\\w+\\b", {"abc def", "abc", "!"}},
    {"[a-z]+\\b", {"abc1 ", "abc", "ab1"}},
    {"!+\\B", {"!!a", "!!", "!a"}},
    {"\\W+\\B", {"!!a", "!!"}},
    {"\\d+\\b", {"12a", "12 ", "12"}},
    {"\\w+x", {"abx", "ax x", "x"}},
    {"x*?y", {"xxy", "y", "xx"}},
    {"a*?b", {"aab", "b"}},
    {"a*?(?:bc|de)", {"aade", "abc", "ad"}},
    {"(?:ab)*", {"abab", "aba", ""}},
    {"(?:ab)?", {"ab", "a"}},
    {"(?:ab|cd)x(?:a+|b)", {"cdxaa", "abxb", "abx"}},
    {"x(?:ab|a)", {"xab", "xa", "x"}},
    {"[^\"]*\"", {"ab\"", "\"", "ab"}},
    {"a+$", {"aa", "aa\n", "aab"}},
    {"\\n+$", {"\n\n", "\n\nx"}},
    {"a+$", {"aa\nb", "aab\naa"}, Multiline},
    {"a+(?=b)", {"aab", "aa"}},
    {"(a+)\\1", {"aaaa", "aaa", "a"}},
    {"(a*)b\\1", {"aabaa", "aaba", "b"}},
    {"(?:a|ab)(?:c|bcd)(d*)", {"abcd", "abcdd"}},
    {"([ab]*?)(b)?c", {"abc", "ac", "bbc"}},
    {"(?:(a)|b)*c", {"abac", "bbc", "c"}},
    {"(a|b)*?b", {"aab", "b"}},
    {"[Hh][Ee][Ll][Ll][Oo]", {"HeLLo", "hell", "xhello"}},
    {"(?i)hello", {"HELLO", "hellp"}},
    {"(?:x|)y", {"xy", "y", "x"}},
    {"a?b", {"ab", "b", "a"}},
    {"a?[^b]", {"ac", "b", "ab"}},
    {"(ab){2}c", {"ababc", "abc"}},
    {"(a[bc]){2}d", {"abacd", "abd"}},
    {"(?:a){40}[ab]", {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
    {"a{40}[ab]", {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}},
    {"(?:a|b)+?c|(?:\\w|-)+", {"ab-c", "abc", "--"}},
    {"\\b(?:if|in|int)\\b", {"int x", "in", "i"}},
    {"(?:foo|foobar)(?:bar)?\\z", {"foobar", "foobarbar", "foob"}},
    {"(?:a|\\Gb)+", {"abab", "bab"}},
    {"(?:ab|ac)", {"ac", "ab"}, RightToLeft},
};
  // Callers share this one vector, so references to its rows stay valid after the call.
  return cases;
}

}  // namespace zuv::matchwork::syntax
