/*
 * Pins down how errors and results behave: texts are joined by wrapping, while matching goes by
 * identity through causes and joined members. The sentinel and the detail type below serve as
 * things to search for.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace zuv::base {
namespace {

// One static object, so each call returns the same identity for Is to find.
const Error& ErrNotFound() {
  static const Error e = Error::New("thing: not found");
  return e;
}

struct PathDetail : ErrorDetail {
  std::string path;
};

TEST(Error, EmptyIsSuccess) {
  Error e;
  EXPECT_FALSE(e);
  EXPECT_TRUE(e.ok());
  EXPECT_EQ(e.message(), "");
  EXPECT_EQ(e.cause(), nullptr);
}

TEST(Error, WrapChainsMessagesAndKeepsIdentity) {
  Error inner = Wrapf(ErrNotFound(), "load {}", "a.txt");
  Error outer = Error::Wrap("image", inner);
  EXPECT_EQ(outer.message(), "image: load a.txt: thing: not found");
  EXPECT_TRUE(outer.Is(ErrNotFound()));
  EXPECT_TRUE(outer.Is(inner));
  EXPECT_FALSE(outer.Is(ErrCanceled()));
  // Same text, different identity.
  EXPECT_FALSE(Error::New("thing: not found").Is(ErrNotFound()));
}

TEST(Error, ContextErrorsHaveFixedTexts) {
  EXPECT_EQ(ErrCanceled().message(), "context canceled");
  EXPECT_EQ(ErrDeadlineExceeded().message(), "context deadline exceeded");
  // The message is given in full here, so the match comes from the cause alone.
  EXPECT_TRUE(Error::WithCause("x: " + ErrCanceled().message(), ErrCanceled()).Is(ErrCanceled()));
}

TEST(Error, DetailFoundThroughChain) {
  auto d = std::make_shared<PathDetail>();
  d->path = "/p";
  Error e = Error::Wrap("outer", Error::WithDetail("bad path", d));
  ASSERT_NE(e.As<PathDetail>(), nullptr);
  EXPECT_EQ(e.As<PathDetail>()->path, "/p");
}

TEST(Error, JoinKeepsEveryMember) {
  auto d = std::make_shared<PathDetail>();
  d->path = "/q";
  Error second = Error::WithDetail("second", d);
  // The empty error in the middle is dropped, which leaves two members and one newline. The second
  // member is a wrap, so finding its detail takes a step into a member and then into its cause.
  Error j = Error::Join({ErrNotFound(), Error(), Error::Wrap("ctx", second)});
  EXPECT_EQ(j.message(), "thing: not found\nctx: second");
  EXPECT_EQ(j.members().size(), 2u);
  EXPECT_TRUE(j.Is(ErrNotFound()));
  EXPECT_TRUE(j.Is(second));
  EXPECT_FALSE(j.Is(ErrCanceled()));
  ASSERT_NE(j.As<PathDetail>(), nullptr);
  EXPECT_EQ(j.As<PathDetail>()->path, "/q");
  // Wrapped again, the members are still seen.
  EXPECT_TRUE(Error::Wrap("outer", j).Is(ErrNotFound()));
  EXPECT_FALSE(Error::Join({Error(), Error()}));
}

TEST(Result, ValueOrError) {
  Result<int> ok = 3;
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  // Errorf returns an Error, which converts implicitly into a failed Result.
  Result<int> bad = Errorf("n: {}", 7);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "n: 7");
  EXPECT_EQ(bad.value_or(9), 9);
  // An empty error never makes a successful-looking failure.
  Result<int> empty_err = Error();
  EXPECT_FALSE(empty_err);
  // The constructor replaced the empty error with a new one, so error() is set whenever ok() is
  // false.
  EXPECT_TRUE(empty_err.error());
}

}  // namespace
}  // namespace zuv::base
