/*
 * Turns one key request into a press followed by a release on the sink. Trust is asked for on each
 * request, so a permission granted later takes effect without a new object; without it no event is
 * sent, and the refusal is logged and announced.
 */
#include "Corvalune/music/media/MediaKeys.hpp"

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/music/media/MediaLog.hpp"

namespace corvalune::app {

MediaKeys::MediaKeys(std::shared_ptr<AccessibilityTrust> trust, std::shared_ptr<MediaKeySink> sink,
                     std::function<void(const std::string&)> announce)
    : trust_(std::move(trust)), sink_(std::move(sink)), announce_(std::move(announce))
{}

std::string_view MediaKeys::caseName(Key key)
{
    switch (key) {
    case Key::playPause: return "playPause";
    case Key::next: return "next";
    case Key::previous: return "previous";
    }
    return "";
}

void MediaKeys::post(Key key) const
{
    if (!trust_->isTrusted()) {
        mediaLog(LogLevel::error,
                 "Ignoring " + std::string(caseName(key)) + " \u2014 media keys need the Accessibility permission");
        if (announce_) announce_(corvaluneAccessibilityRequired);
        return;
    }
    mediaLog(LogLevel::debug, "Posting media key " + std::string(caseName(key)));
    const auto code = static_cast<std::uint32_t>(key);
    // For next (17), 17 << 16 is 0x110000, so the press carries 0x110A00 and the release 0x110B00.
    sink_->post(0xA00, (code << 16) | 0xA00);
    sink_->post(0xB00, (code << 16) | 0xB00);
}

} // namespace corvalune::app
