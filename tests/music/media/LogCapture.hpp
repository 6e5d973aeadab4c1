/*
 * Routes media log messages into a vector through a sink that is set in the constructor and
 * removed in the destructor. Messages are stored and read under one mutex, so another thread may
 * log while a test reads.
 */
#pragma once
// Collects the music side's log lines for the lifetime of the object.

#include "Corvalune/music/media/MediaLog.hpp"

#include <mutex>
#include <string>
#include <vector>

namespace corvalune::app::test {

class LogCapture {
public:
    LogCapture()
    {
        // The sink holds this object's address, which is why copying is deleted.
        setMediaLogSink([this](LogLevel level, std::string_view message) {
            std::lock_guard lock(mutex_);
            lines_.push_back("[" +
                             std::string(level == LogLevel::info    ? "INFO"
                                         : level == LogLevel::debug ? "DEBUG"
                                                                    : "ERROR") +
                             "] " + std::string(message));
        });
    }
    ~LogCapture() { setMediaLogSink(nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock, so the caller's list stays fixed.
        return lines_;
    }
    void clear()
    {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

} // namespace corvalune::app::test
