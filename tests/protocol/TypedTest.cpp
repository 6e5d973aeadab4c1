// What counts as typed input, and the pairing code.
#include "protocol/TermProtocol.hpp"

#include <gtest/gtest.h>

#include <openssl/sha.h>

using namespace corvalune;
using namespace corvalune::TermProtocol;

// Replies a terminal sends by itself are not typed input; keys and mouse events are. The input
// counts as untyped only if it consists of such replies from start to end: two reports in a row
// are untyped, but one x after a report makes it typed.
TEST(IsTyped, Table)
{
    struct Row {
        const char* name;
        std::string data;
        bool typed;
    };
    // For sequences opened by ESC and a bracket the final byte decides: R and c are reports, A and
    // H are keys. An unfinished sequence counts as typed. The row ending in 0x80, which lies
    // outside the final bytes 0x40 to 0x7E, is expected to count as untyped.
    const Row rows[] = {
        {"empty", "", false},
        {"letter l", "l", true},
        {"letters ls", "ls", true},
        {"cursor position report", "\x1b[12;40R", false},
        {"device attributes", "\x1b[?1;2c", false},
        {"colour reply BEL", "\x1b]11;rgb:0000/0000/0000\x07", false},
        {"colour reply ST", "\x1b]11;rgb:0000/0000/0000\x1b\\", false},
        {"arrow up", "\x1b[A", true},
        {"ctrl right", "\x1b[1;5C", true},
        {"focus in", "\x1b[I", false},
        {"focus out", "\x1b[O", false},
        {"mouse", "\x1b[<0;10;5M", true},
        {"ESC alone", "\x1b", true},
        {"OSC without terminator", "\x1b]11;?", true},
        {"report then x", std::string("\x1b[12;40R") + "x", true},
        {"two reports", "\x1b[12;40R\x1b[?1;2c", false},
        {"ESC [ alone", "\x1b[", true},
        {"ESC [ params unfinished", "\x1b[12;", true},
        {"ESC P alone", "\x1bP", true},
        {"DCS reply", "\x1bP1$r0m\x1b\\", false},
        {"APC reply", "\x1b_x\x07", false},
        {"SS3 arrow", "\x1bOA", true},
        {"F5", "\x1b[15~", true},
        {"final outside range", "\x1b[1\x80", false},
        {"home", "\x1b[H", true},
        {"back tab", "\x1b[Z", true},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(isTyped(row.data), row.typed) << row.name;
    }
}

TEST(PairingCode, SixDigitsAlways)
{
    // Search small inputs for digests whose first four bytes fall below 100,000 and above 1,000,000.
    bool sawLeadingZero = false;
    bool sawWrap = false;
    // Roughly one digest in 43,000 starts with a number below 100,000, so 200,000 inputs leave
    // room to meet one. The loop stops once both cases were seen.
    for (std::uint32_t i = 0; i < 200000 && !(sawLeadingZero && sawWrap); ++i) {
        std::uint8_t nonce[4] = {std::uint8_t(i >> 24), std::uint8_t(i >> 16), std::uint8_t(i >> 8), std::uint8_t(i)};
        std::string code = pairingCode(viewOf("fp"), ByteView(nonce, 4), viewOf("mac"));
        ASSERT_EQ(code.size(), 6u);
        // Recompute independently.
        std::string joined = std::string("fp") + std::string(reinterpret_cast<char*>(nonce), 4) + "mac";
        unsigned char digest[SHA256_DIGEST_LENGTH];
        SHA256(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
        std::uint32_t n =
            std::uint32_t(digest[0]) << 24 | std::uint32_t(digest[1]) << 16 | std::uint32_t(digest[2]) << 8 | digest[3];
        // stoul reads decimal, so leading zeros in the code do not change the number compared.
        ASSERT_EQ(std::stoul(code), n % 1000000u);
        // Here the remainder has five digits or fewer, and the code must be padded: 4321 becomes
        // 004321.
        if (n < 100000) {
            sawLeadingZero = true;
            EXPECT_EQ(code[0], '0');
        }
        if (n >= 1000000) sawWrap = true;
    }
    // Without these two checks the test could pass without having met either case.
    EXPECT_TRUE(sawLeadingZero);
    EXPECT_TRUE(sawWrap);
}

// The three parts are hashed back to back with nothing between them, which is why a, b and c give
// the digest of "abc".
TEST(PairingCode, KnownValue)
{
    // SHA-256("abc") begins ba 78 16 bf = 3128432319; 3128432319 mod 1,000,000 = 432319.
    EXPECT_EQ(pairingCode(viewOf("a"), viewOf("b"), viewOf("c")), "432319");
    // Order matters: fingerprint, phone nonce, computer nonce.
    EXPECT_NE(pairingCode(viewOf("a"), viewOf("c"), viewOf("b")), "432319");
}
