/*
 * Covers a library that cannot be opened, one without curl's functions, and the shared instance
 * that Curl returns.
 */
#include "net/curl_lib.h"

#include <gtest/gtest.h>

#include "net/url.h"

namespace zuv::net {
namespace {

TEST(CurlLib, MissingLibraryIsAnErrorNamingIt) {
  auto l = LoadCurlLib("libzuv-no-such-network-library.so.4");
  ASSERT_FALSE(l);
  const std::string& m = l.error().message();
  EXPECT_EQ(m.rfind("network library not available: ", 0), 0u) << m;
  EXPECT_NE(m.find("libzuv-no-such-network-library.so.4"), std::string::npos) << m;
}

TEST(CurlLib, LibraryWithoutTheFunctionsIsAnError) {
  // The C library opens fine, so the lookup fails instead; the error names curl_global_init
  // because it is looked up first.
  auto l = LoadCurlLib("libc.so.6");
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().message(), "network library not available: libc.so.6 has no curl_global_init");
}

TEST(CurlLib, LoadedOnFirstUseAndShared) {
  auto a = Curl();
  ASSERT_TRUE(a) << a.error().message();
  auto b = Curl();
  ASSERT_TRUE(b);
  // Compares pointers: both calls must yield the same table.
  EXPECT_EQ(*a, *b);
  auto u = ParseURL("http://[::1]:8080/a?b=c");
  ASSERT_TRUE(u) << u.error().message();
  // Host loses the brackets; HostPart keeps them and the port.
  EXPECT_EQ(u->Host, "::1");
  EXPECT_EQ(u->HostPart, "[::1]:8080");
}

}  // namespace
}  // namespace zuv::net
