/*
 * Checks Base64Encode against one known text, then decodes what it encodes for every length from 0
 * to 69 bytes, so all three padding cases occur.
 */
#include "frame/base64.h"

#include <gtest/gtest.h>

namespace hx {
namespace {

TEST(Base64, RoundTripsEveryLength) {
  EXPECT_EQ(Base64Encode("Many hands make light work.\xff\xfe"), "TWFueSBoYW5kcyBtYWtlIGxpZ2h0IHdvcmsu//4=");
  std::string data;
  for (int n = 0; n < 70; ++n) {
    const std::string enc = Base64Encode(data);
    auto dec = Base64Decode(enc, false, true);
    ASSERT_TRUE(dec.has_value()) << n;
    EXPECT_EQ(*dec, data);
    data += static_cast<char>(n * 37 + 11);
  }
}

}  // namespace
}  // namespace hx
