#pragma once
// Where media-key events go: (modifier flags, data1) pairs as the key poster builds them. The X11 sink
// turns them into XTest presses and releases of the audio keys.

#include <cstdint>
#include <memory>

namespace corvalune::app {

class MediaKeySink {
public:
    virtual ~MediaKeySink() = default;
    // flags 0xA00 is key down, 0xB00 key up; data1 carries the key code in its upper 16 bits.
    virtual void post(std::uint32_t flags, std::uint32_t data1) = 0;

    // XTest on the display named by DISPLAY (opened per event; nothing when there is none).
    static std::shared_ptr<MediaKeySink> xtest();
};

} // namespace corvalune::app
