/*
 * Runs classifyScopes over a table of scope stacks, outermost scope first, and compares each
 * result with a literal style number. The rows cover each stage of the choice: no style at all,
 * fine slots, the coarse category, looked-through entity names and CSS selectors. A renumbered
 * slot therefore has to be changed here as well.
 */
#include "highlight/classify.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zuv::highlight {
namespace {

TEST(ClassifyScopes, Table) {
  struct Case {
    std::vector<std::string> scopes;
    term::Style want;
  };
  // Several rows work as pairs. keyword.control.flow hits a fine slot, 44, while
  // keyword.other.typedef.c falls through to the coarse keyword style, 26; a class attribute name
  // gives 56 under source.css but 35 under text.html.basic.
  const Case cases[] = {
      {{}, 0},
      {{"source.c"}, 0},
      {{"source.c", "meta.block.c"}, 0},
      {{"source.c", "keyword.control.flow"}, 44},
      {{"source.c", "keyword.operator"}, 28},
      {{"source.c", "keyword.other.typedef.c"}, 26},
      {{"source.java", "storage.type.annotation.java"}, 52},
      {{"source.c", "storage.type"}, 45},
      {{"source.ts", "variable.other.constant"}, 57},
      {{"source.ts", "variable.other.readwrite"}, 32},
      // Entity names themes do not colour are looked through to their parents.
      {{"source.rust", "entity.name.constant.rust"}, 0},
      {{"source.rust", "comment.block", "entity.name.constant.rust"}, 24},
      {{"source.rust", "entity.name.function.rust"}, 29},
      {{"source.ts", "entity.name.namespace"}, 51},
      {{"source.css", "meta.selector", "entity.other.attribute-name.class.css"}, 56},
      {{"source.css", "meta.selector", "entity.other.attribute-name.class.css", "punctuation.definition.entity.css"},
       56},
      {{"text.html.basic", "entity.name.tag.css"}, 56},
      {{"source.css.scss", "entity.other.attribute-name.id.css"}, 56},
      {{"text.html.basic", "meta.tag", "entity.other.attribute-name.class"}, 35},
      {{"text.html.markdown", "markup.inline.raw.string.markdown"}, 54},
      {{"text.html.markdown", "markup.heading.markdown", "entity.name.section.markdown"}, 37},
      {{"source.diff", "markup.inserted.diff", "punctuation.definition.inserted.diff"}, 41},
      {{"source.c", "string.quoted.double.c"}, 25},
      {{"source.c", "constant.numeric.c"}, 27},
      {{"source.c", "constant.language.null"}, 46},
  };
  for (const auto& c : cases) {
    // Joins the scopes so that a failure shows which stack was wrong.
    std::string name;
    for (const auto& s : c.scopes) name += s + " ";
    EXPECT_EQ(classifyScopes(c.scopes), c.want) << name;
  }
}

}  // namespace
}  // namespace zuv::highlight
