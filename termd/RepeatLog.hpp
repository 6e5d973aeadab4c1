#pragma once
// An error line for something others can make happen as often as they like (a refused connection, a limit
// hit): the first is logged, later ones are counted and summed up in at most one line a minute, so a flood
// of them cannot flood the log too.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace corvalune::termd {

class RepeatLog {
public:
    using Clock = std::function<double()>; // seconds, monotonic
    static constexpr double interval = 60;

    explicit RepeatLog(std::string text, Clock clock = {});

    // One more time: logged at once when no line was written in the last minute, else counted.
    void note();
    // Writes the count once the minute since the last line is over; call it now and then (the daemon's tick).
    void flush();

    void setClock(Clock clock) { clock_ = std::move(clock); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
    Clock clock_;
    std::optional<double> lastLine_;
    std::size_t unlogged_ = 0;
};

} // namespace corvalune::termd
