// The replay kept for attaching clients: exact bytes up to the bound, the truncated form past it, and the
// ring giving the same replay as a plain "keep the last N bytes" model whatever the chunking.
#include "termd/ReplayBuffer.hpp"
#include "termd/Daemon.hpp"

#include <gtest/gtest.h>

#include <random>

namespace corvalune::termd {
namespace {

// The escape sequence ESC [ 0 m, which clears colours and text styles. A truncated replay opens
// with these four bytes, since the sequences that set the current style may have been among the
// bytes dropped.
const Bytes reset = {0x1B, 0x5B, 0x30, 0x6D};

Bytes filled(std::size_t size, std::uint8_t value = 'x') { return Bytes(size, value); }

Bytes joined(const Bytes& a, const Bytes& b)
{
    Bytes out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TEST(ReplayBuffer, ExactlyCapacityIsKeptAsWritten)
{
    ReplayBuffer buffer(replayCapacity);
    Bytes data(replayCapacity);
    // The values repeat only after 256 bytes, so a replay shifted by fewer bytes than that would
    // not compare equal.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    buffer.append(data);
    EXPECT_FALSE(buffer.truncated());
    EXPECT_EQ(buffer.replay(), data);
}

TEST(ReplayBuffer, OneByteOverDropsTheFirstAndStartsAfterTheFirstLineFeed)
{
    ReplayBuffer buffer(replayCapacity);
    Bytes data = filled(replayCapacity + 1, 'a');
    data[0] = '!';
    // Index 100 here is index 99 of the kept data, because the '!' at index 0 is pushed out. The
    // replay therefore starts at index 101. The second line feed at 200 must survive, which shows
    // that the cut is made at the first one only.
    data[100] = '\n';
    data[200] = '\n';
    buffer.append(ByteView(data).first(1000));
    buffer.append(ByteView(data).subspan(1000));
    EXPECT_TRUE(buffer.truncated());
    EXPECT_EQ(buffer.size(), replayCapacity);
    Bytes expected = joined(reset, Bytes(data.begin() + 101, data.end()));
    EXPECT_EQ(buffer.replay(), expected);
}

TEST(ReplayBuffer, TruncatedForms)
{
    struct Case {
        const char* name;
        std::size_t lineFeedAt; // index in the kept data; npos for none
        std::size_t expectedSize;
    };
    const std::size_t none = static_cast<std::size_t>(-1);
    const Case cases[] = {
        {"no line feed: everything follows the reset", none, 4 + replayCapacity},
        {"line feed first: only it is dropped", 0, 4 + replayCapacity - 1},
        {"line feed last: the reset alone", replayCapacity - 1, 4},
    };
    for (const auto& c : cases) {
        ReplayBuffer buffer(replayCapacity);
        // These ten line feeds mark the buffer as truncated, then leave it entirely, as the next
        // append fills the whole capacity. Had one stayed, the "no line feed" case would lose
        // bytes.
        buffer.append(filled(10, '\n')); // pushed out below
        Bytes kept = filled(replayCapacity, 'k');
        if (c.lineFeedAt != none) kept[c.lineFeedAt] = '\n';
        buffer.append(kept);
        Bytes replay = buffer.replay();
        EXPECT_EQ(replay.size(), c.expectedSize) << c.name;
        EXPECT_TRUE(std::equal(reset.begin(), reset.end(), replay.begin())) << c.name;
    }
}

TEST(ReplayBuffer, TruncationIsSticky)
{
    ReplayBuffer buffer(8);
    // Ten bytes into eight leave "23456789". The nine that follow leave "b\ncdefgh", and the cut
    // after the line feed gives "cdefgh".
    buffer.append(TermProtocol::viewOf("0123456789"));
    ASSERT_TRUE(buffer.truncated());
    buffer.append(TermProtocol::viewOf("ab\ncdefgh"));
    EXPECT_TRUE(buffer.truncated());
    EXPECT_EQ(buffer.replay(), joined(reset, TermProtocol::bytesOf("cdefgh")));
}

TEST(ReplayBuffer, EmptyUntilOutput)
{
    ReplayBuffer buffer(replayCapacity);
    EXPECT_TRUE(buffer.replay().empty());
    // An empty append must not count as output: the replay stays empty, without even the reset.
    buffer.append({});
    EXPECT_TRUE(buffer.replay().empty());
    EXPECT_FALSE(buffer.truncated());
}

// The ring against a model that keeps the last N bytes of everything written.
TEST(ReplayBuffer, RingMatchesTheLastBytesForAnyChunking)
{
    std::mt19937 random(42);
    for (std::size_t capacity : {1u, 7u, 64u, 1000u}) {
        ReplayBuffer buffer(capacity);
        Bytes everything;
        for (int step = 0; step < 400; ++step) {
            // Lengths run from 0 to twice the capacity plus 2, so chunks can be empty, fill the
            // ring exactly or be larger than the whole ring.
            std::size_t length = random() % (capacity * 2 + 3);
            Bytes chunk(length);
            for (auto& b : chunk) b = static_cast<std::uint8_t>(random() % 20 == 0 ? '\n' : 'a' + random() % 26);
            buffer.append(chunk);
            everything.insert(everything.end(), chunk.begin(), chunk.end());

            bool truncated = everything.size() > capacity;
            // The smaller of the two sizes keeps the iterator from going before the beginning
            // while less than the capacity has been written.
            Bytes tail(everything.end() - static_cast<std::ptrdiff_t>(std::min(capacity, everything.size())),
                       everything.end());
            Bytes expected = tail;
            if (truncated) {
                auto newline = std::find(tail.begin(), tail.end(), '\n');
                expected = reset;
                // With "ab\ncdef" kept in a ring of 7, this adds "cdef" to the reset. A line feed
                // in last place adds nothing.
                expected.insert(expected.end(), newline == tail.end() ? tail.begin() : newline + 1, tail.end());
            }
            ASSERT_EQ(buffer.truncated(), truncated) << "capacity " << capacity << " step " << step;
            ASSERT_EQ(buffer.replay(), expected) << "capacity " << capacity << " step " << step;
        }
    }
}

} // namespace
} // namespace corvalune::termd
