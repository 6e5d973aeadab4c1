#pragma once
// The unified log: systemd journal entries with a subsystem and a category field, mirrored to standard
// error (level in square brackets before the message) when CORVALUNE_VERBOSE is in the environment.

#include <cstdarg>
#include <string>
#include <string_view>

namespace corvalune {

enum class LogLevel { info, debug, error };

class Log {
public:
    static constexpr std::string_view subsystem = "com.velmor.corvalune";

    // Sets the category for this process ("app", "termd", ...). Call once at start-up.
    static void setCategory(std::string category);
    static const std::string& category();

    static void info(std::string_view message) { write(LogLevel::info, message); }
    static void debug(std::string_view message) { write(LogLevel::debug, message); }
    static void error(std::string_view message) { write(LogLevel::error, message); }

    // printf-style forms for messages such as "could not listen: errno %d".
    static void infof(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

    static void write(LogLevel level, std::string_view message);
    static std::string_view levelName(LogLevel level);

private:
    static void writev(LogLevel level, const char* format, va_list args);
};

} // namespace corvalune
