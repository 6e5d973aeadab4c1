/*
 * Keeps one process-wide sink behind a mutex and falls back to the app's log while that sink is
 * empty.
 */
#include "Corvalune/music/media/MediaLog.hpp"

#include <mutex>

namespace corvalune::app {

namespace {
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}
MediaLogSink& currentSink()
{
    static MediaLogSink sink;
    return sink;
}
} // namespace

void mediaLog(LogLevel level, std::string_view message)
{
    // Copied under the lock but called outside it, so a sink may itself log or replace the sink
    // without deadlock.
    MediaLogSink sink;
    {
        std::lock_guard lock(sinkMutex());
        sink = currentSink();
    }
    if (sink)
        sink(level, message);
    else
        Log::write(level, message);
}

MediaLogSink setMediaLogSink(MediaLogSink sink)
{
    std::lock_guard lock(sinkMutex());
    auto previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace corvalune::app
