/*
 * Collects raw reads in pending_ and cuts lines from it, so one read can serve several calls and
 * one line can span several reads.
 */
#include "tailnet/core/LineReader.hpp"

#include <cerrno>
#include <unistd.h>

namespace corvalune::tailnet {

bool LineReader::next(std::string& line)
{
    for (;;) {
        if (auto feed = pending_.find('\n'); feed != std::string::npos) {
            // The line stays in pending_, so later calls fail as well. The longest accepted line
            // has 65535 bytes before its feed.
            if (feed >= maxLine) return false;
            line = pending_.substr(0, feed);
            pending_.erase(0, feed + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        if (pending_.size() >= maxLine) return false;
        if (ended_) {
            if (pending_.empty()) return false;
            line.swap(pending_);
            pending_.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return true;
        }
        char chunk[16 * 1024];
        ssize_t n = ::read(fd_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A read error ends the input like its end does.
            ended_ = true;
            // After an error the unfinished line is dropped, whereas at a normal end it is
            // returned as the last line.
            if (n < 0) pending_.clear();
            continue;
        }
        pending_.append(chunk, static_cast<std::size_t>(n));
    }
}

} // namespace corvalune::tailnet
