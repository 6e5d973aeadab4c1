#pragma once
// Posts the play/pause, next and previous media keys, only while this process is trusted to send input.

#include "Corvalune/music/media/AccessibilityTrust.hpp"
#include "Corvalune/music/media/MediaKeySink.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace corvalune::app {

class MediaKeys {
public:
    enum class Key : std::int32_t { playPause = 16, next = 17, previous = 18 };

    // `announce` posts a named notification on the app's notification centre.
    MediaKeys(std::shared_ptr<AccessibilityTrust> trust, std::shared_ptr<MediaKeySink> sink,
              std::function<void(const std::string&)> announce);

    void post(Key key) const;

    static std::string_view caseName(Key key);

private:
    std::shared_ptr<AccessibilityTrust> trust_;
    std::shared_ptr<MediaKeySink> sink_;
    std::function<void(const std::string&)> announce_;
};

} // namespace corvalune::app
