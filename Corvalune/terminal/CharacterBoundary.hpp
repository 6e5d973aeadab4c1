#pragma once
// Whether a byte stream fed in pieces stands between two UTF-8 characters: a byte put into it there cuts none.

#include "protocol/TermProtocol.hpp"

#include <array>
#include <cstddef>
#include <cstdint>

namespace corvalune::app {

class CharacterBoundary {
public:
    // The stream went on with `bytes`.
    // Only the last bytes matter, so a big slice costs no more than a small one.
    void fed(ByteView bytes)
    {
        const std::size_t keep = tail_.size();
        if (bytes.size() >= keep) {
            for (std::size_t i = 0; i < keep; ++i) tail_[i] = bytes[bytes.size() - keep + i];
            size_ = keep;
            return;
        }
        for (std::uint8_t byte : bytes) {
            if (size_ == keep) {
                tail_ = {tail_[1], tail_[2], byte};
            } else {
                tail_[size_++] = byte;
            }
        }
    }

    // False while the last lead byte still waits for some of its continuation bytes. Stray continuation bytes
    // are no character to cut.
    bool atBoundary() const
    {
        for (std::size_t back = 1; back <= size_; ++back) {
            const std::uint8_t byte = tail_[size_ - back];
            if ((byte & 0xC0) == 0x80) continue;
            const std::size_t length = (byte & 0xE0) == 0xC0   ? 2
                                       : (byte & 0xF0) == 0xE0 ? 3
                                       : (byte & 0xF8) == 0xF0 ? 4
                                                               : 1;
            return back >= length;
        }
        return true;
    }

private:
    std::array<std::uint8_t, 3> tail_{}; // the last bytes fed, at most three (a lead byte's longest wait)
    std::size_t size_ = 0;
};

} // namespace corvalune::app
