/*
 * Each occurrence goes through one path: note() adds to the count and flush() decides whether a
 * line is due, clearing the count only when it writes one.
 */
#include "termd/RepeatLog.hpp"

#include "platform/Log.hpp"

#include <chrono>

namespace corvalune::termd {

namespace {

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

RepeatLog::RepeatLog(std::string text, Clock clock) : text_(std::move(text)), clock_(std::move(clock))
{
    if (!clock_) clock_ = steadySeconds;
}

void RepeatLog::note()
{
    ++unlogged_;
    flush();
}

void RepeatLog::flush()
{
    if (unlogged_ == 0) return;
    const double now = clock_();
    // lastLine_ is empty until the first line; after one at 100 s, the next waits until 160 s.
    if (lastLine_ && now - *lastLine_ < interval) return;
    if (unlogged_ == 1) {
        Log::error(text_);
    } else {
        Log::error(text_ + " (" + std::to_string(unlogged_) + " times since the last such line)");
    }
    lastLine_ = now;
    unlogged_ = 0;
}

} // namespace corvalune::termd
