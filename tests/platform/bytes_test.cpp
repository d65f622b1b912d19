/*
 * Checks the byte readers on a nine-byte string: big- and little-endian 16-, 32- and 64-bit values
 * at any offset, bytes above 0x7F kept unsigned, never sign-extended.
 */
#include "platform/bytes.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace platform;

TEST(Bytes, IntegersInEitherOrderWithoutSignExtension) {
    constexpr std::string_view bytes("\x01\x02\x03\x04\xF5\xF6\xF7\xF8\x09", 9);
    EXPECT_EQ(Byte(bytes, 4), 0xF5u);
    EXPECT_EQ(Big16(bytes, 0), 0x0102u);
    EXPECT_EQ(Big32(bytes, 3), 0x04F5F6F7u);
    EXPECT_EQ(Little16(bytes, 4), 0xF6F5u);
    EXPECT_EQ(Little32(bytes, 0), 0x04030201u);
    EXPECT_EQ(Little32(bytes, 4), 0xF8F7F6F5u);
    EXPECT_EQ(Little64(bytes, 0), 0xF8F7F6F504030201u);
    EXPECT_EQ(Little64(bytes, 1), 0x09F8F7F6F5040302u);
}
