/*
 * Provokes two faults in the character set code and checks their exact messages. Both must still
 * match ErrEngineFault by identity, the first also after another wrap, while an unrelated error
 * must not.
 */
#include "matchwork/errors.h"

#include <gtest/gtest.h>

#include "matchwork/syntax/charset.h"

namespace zuv::matchwork {
namespace {

TEST(EngineFault, SetFaultsCarryTheEngineIdentity) {
  syntax::CharSet set;
  base::Error err = set.addCategory("Nope", false, false);
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "unknown unicode category, script, or property 'Nope'");
  EXPECT_TRUE(err.Is(ErrEngineFault()));
  EXPECT_TRUE(base::Error::Wrap("compile", err).Is(ErrEngineFault()));

  syntax::CharSet out;
  // Both negate flags are set, the combination this function refuses.
  err = syntax::getCharSetFromCategoryString(out, true, true, "Nd");
  ASSERT_TRUE(err);
  EXPECT_EQ(err.message(), "BUG!  You should only negate the set OR the category in a constant setup, but not both");
  EXPECT_TRUE(err.Is(ErrEngineFault()));
  EXPECT_FALSE(base::Error::New("other").Is(ErrEngineFault()));
}

}  // namespace
}  // namespace zuv::matchwork
