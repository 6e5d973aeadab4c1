/*
 * Sends each message to the journal and, when verbose, repeats it on standard error. The plain and
 * the printf-style calls all end in write(); the latter go through writev(), which first formats
 * into a buffer of the exact size. The category is shared by the whole process without a lock, so
 * it has to be set before other threads log.
 */
#include "platform/Log.hpp"

#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace corvalune {
namespace {

std::string& categoryStorage()
{
    // Built on first use, so logging from another file's static initialiser still finds a
    // category.
    static std::string value = "app";
    return value;
}

bool verbose()
{
    // Read once; changing the environment later has no effect.
    static const bool on = std::getenv("CORVALUNE_VERBOSE") != nullptr;
    return on;
}

int priorityOf(LogLevel level)
{
    switch (level) {
    case LogLevel::info: return LOG_INFO;
    case LogLevel::debug: return LOG_DEBUG;
    case LogLevel::error: return LOG_ERR;
    }
    return LOG_INFO;
}

} // namespace

void Log::setCategory(std::string category) { categoryStorage() = std::move(category); }

const std::string& Log::category() { return categoryStorage(); }

std::string_view Log::levelName(LogLevel level)
{
    switch (level) {
    case LogLevel::info: return "INFO";
    case LogLevel::debug: return "DEBUG";
    case LogLevel::error: return "ERROR";
    }
    return "INFO";
}

void Log::write(LogLevel level, std::string_view message)
{
    // The journal may be absent (containers, CI); sd_journal_send then fails quietly, which is fine.
    sd_journal_send("MESSAGE=%.*s", static_cast<int>(message.size()), message.data(), "PRIORITY=%d", priorityOf(level),
                    "SUBSYSTEM=%.*s", static_cast<int>(subsystem.size()), subsystem.data(), "CATEGORY=%s",
                    category().c_str(), "SYSLOG_IDENTIFIER=%s", program_invocation_short_name, nullptr);
    if (verbose()) {
        // Covers the print and its flush together; the journal call above runs outside it.
        static std::mutex lock;
        std::lock_guard guard(lock);
        auto name = levelName(level);
        std::fprintf(stderr, "[%.*s] %.*s\n", static_cast<int>(name.size()), name.data(),
                     static_cast<int>(message.size()), message.data());
        std::fflush(stderr);
    }
}

void Log::writev(LogLevel level, const char* format, va_list args)
{
    // Measuring uses up an argument list, so it runs on a copy and leaves args for the real
    // formatting.
    va_list copy;
    va_copy(copy, args);
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        // When formatting fails, the raw format string is logged so the event is not lost.
        write(level, format);
        return;
    }
    // The extra byte holds the terminator: "errno 13" needs 9 bytes, of which 8 are logged.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    std::vsnprintf(text.data(), text.size(), format, args);
    write(level, std::string_view(text.data(), static_cast<size_t>(length)));
}

void Log::infof(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writev(LogLevel::info, format, args);
    va_end(args);
}

void Log::errorf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    writev(LogLevel::error, format, args);
    va_end(args);
}

} // namespace corvalune
