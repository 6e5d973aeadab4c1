#pragma once
// The music side's log lines go through one replaceable sink, so tests can read them.

#include "platform/Log.hpp"

#include <functional>
#include <string_view>

namespace corvalune::app {

using MediaLogSink = std::function<void(LogLevel, std::string_view)>;

// Writes through the current sink (the app's log unless a test replaced it). Any thread.
void mediaLog(LogLevel level, std::string_view message);
// Replaces the sink; an empty function restores the app's log. Returns the previous sink.
MediaLogSink setMediaLogSink(MediaLogSink sink);

} // namespace corvalune::app
