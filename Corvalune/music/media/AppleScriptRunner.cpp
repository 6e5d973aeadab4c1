/*
 * Runs scripts in a child process and turns the outcome into trimmed text or a ScriptError, with
 * helpers for numbers that must not depend on the locale. run blocks its caller on the read queue,
 * while runAsync returns at once and works on the command queue, so a slow read doesn't hold up a
 * command. Both go through execute.
 */
#include "Corvalune/music/media/AppleScriptRunner.hpp"

#include "Corvalune/music/media/ChildProcess.hpp"
#include "Corvalune/music/media/MediaLog.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>

namespace corvalune::app {

std::string ScriptError::describe() const
{
    switch (kind) {
    case Kind::launchFailed: return "launchFailed(message: \"" + message + "\")";
    case Kind::failed: return "failed(status: " + std::to_string(status) + ", message: \"" + message + "\")";
    case Kind::timedOut: return "timedOut";
    }
    return {};
}

std::string trimmedText(const std::string& bytes)
{
    // The stepping functions below need valid UTF-8, so invalid bytes are first replaced with
    // U+FFFD.
    gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
    std::string text(valid);
    g_free(valid);
    // U+0085, the next-line control character, is tested separately because g_unichar_isspace
    // doesn't count it as space.
    auto isSpace = [](const char* p) { return g_unichar_isspace(g_utf8_get_char(p)) || g_utf8_get_char(p) == 0x85; };
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    while (begin < end && isSpace(begin)) begin = g_utf8_next_char(begin);
    while (end > begin) {
        const char* previous = g_utf8_prev_char(end);
        if (!isSpace(previous)) break;
        end = previous;
    }
    return std::string(begin, end);
}

std::string fixedDecimals(double value, int decimals)
{
    char buffer[64];
    // to_chars writes a point in any locale, so 12.5 with two decimals gives "12.50". A result too
    // long for the buffer becomes "0".
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) return "0";
    return std::string(buffer, end);
}

std::optional<double> parseLocaleFreeNumber(std::string text)
{
    // A comma is taken as a decimal separator, not as grouping: "12,5" gives 12.5, while "1,234.5"
    // becomes "1.234.5" and is refused because parsing stops at the second point.
    std::replace(text.begin(), text.end(), ',', '.');
    if (text.empty()) return std::nullopt;
    const char* begin = text.data();
    const char* end = begin + text.size();
    // from_chars doesn't accept a leading plus sign, so it is skipped here.
    if (*begin == '+') ++begin;
    double value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    // The stop test refuses trailing text such as "12 s". The finite test is needed because
    // from_chars also reads "inf" and "nan".
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

AppleScriptRunner::AppleScriptRunner(std::string executable, std::shared_ptr<TaskQueue> main)
    : executable_(std::move(executable)), main_(std::move(main)), queue_(std::make_unique<SerialQueue>(readQueueLabel)),
      commandQueue_(std::make_unique<SerialQueue>(commandQueueLabel))
{}

std::shared_ptr<AppleScriptRunner> AppleScriptRunner::shared()
{
    static const auto runner = std::make_shared<AppleScriptRunner>();
    return runner;
}

ScriptResult AppleScriptRunner::execute(const std::string& executable, const std::string& script,
                                        const std::vector<std::string>& arguments, double timeout)
{
    // "-" is the customary name for standard input where a script file would stand. The caller's
    // arguments follow it in order, separate from the script text.
    std::vector<std::string> argv{"-"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    auto outcome = ChildProcess::run(executable, argv, script, timeout);
    ScriptResult result;
    switch (outcome.kind) {
    case ChildOutcome::Kind::launchFailed:
        result.error = ScriptError{ScriptError::Kind::launchFailed, 0, outcome.launchError};
        break;
    case ChildOutcome::Kind::timedOut: result.error = ScriptError{ScriptError::Kind::timedOut, 0, ""}; break;
    case ChildOutcome::Kind::exited:
        // The exit status alone decides: with 0, standard error is ignored; with any other, it
        // becomes the error message.
        if (outcome.status == 0)
            result.output = trimmedText(outcome.standardOutput);
        else
            result.error = ScriptError{ScriptError::Kind::failed, outcome.status, trimmedText(outcome.standardError)};
        break;
    }
    return result;
}

ScriptResult AppleScriptRunner::run(const std::string& script, const std::vector<std::string>& arguments,
                                    double timeout)
{
    ScriptResult result;
    // Capturing by reference works because sync returns only after the task has run, while the
    // locals still exist.
    queue_->sync([&] { result = execute(executable_, script, arguments, timeout); });
    return result;
}

void AppleScriptRunner::runAsync(const std::string& script, const std::vector<std::string>& arguments,
                                 bool /*isUserInitiated: every command is one the user gave*/,
                                 std::function<void(bool)> completion)
{
    // The caller doesn't wait, so the task holds its own copies of the script, arguments and queue
    // instead of references.
    commandQueue_->async(
        [executable = executable_, main = main_, script, arguments, completion = std::move(completion)] {
            auto result = execute(executable, script, arguments, commandTimeout);
            if (result.error) mediaLog(LogLevel::error, "AppleScript failed: " + result.error->describe());
            // The completion is handed to the main queue instead of being called on the command
            // queue. It may be empty, and a failure has been logged by then either way.
            if (completion) main->async([completion, ok = result.ok()] { completion(ok); });
        });
}

} // namespace corvalune::app
