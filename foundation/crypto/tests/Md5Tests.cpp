#include "foundation/crypto/Md5.h"

#include <gtest/gtest.h>

using namespace foundation;

// The test vectors of RFC 1321, and a text whose UTF-8 bytes differ from its UTF-16 units.
TEST(Md5, Rfc1321VectorsAndUtf8Bytes)
{
    EXPECT_EQ(Md5HexOfBytes(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5HexOfBytes("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5HexOfBytes("12345678901234567890123456789012345678901234567890123456789012345678901234567890"),
              "57edf4a22be3c955ac49da2e2107b67a");
    EXPECT_EQ(Md5HexOfText(u"\u00e9"), rtl::Utf8ToString(Md5HexOfBytes("\xc3\xa9")));
}
