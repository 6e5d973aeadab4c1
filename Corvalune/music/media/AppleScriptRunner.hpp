#pragma once
// Runs AppleScript source through the system's osascript tool: reads on one serial queue (the caller waits),
// commands on another (fire and forget, 5 s limit). This system has no osascript, so every run fails to
// launch and the players that rely on it read nothing.

#include "Corvalune/music/media/SerialQueue.hpp"
#include "Corvalune/music/media/TaskQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

struct ScriptError {
    enum class Kind { launchFailed, failed, timedOut };
    Kind kind = Kind::failed;
    int status = 0;
    std::string message;

    // The case name and its values, as logged: failed(status: 1, message: "x").
    std::string describe() const;
    bool operator==(const ScriptError&) const = default;
};

struct ScriptResult {
    std::optional<std::string> output; // trimmed standard output on success
    std::optional<ScriptError> error;
    bool ok() const { return output.has_value(); }
};

class AppleScriptRunner {
public:
    static constexpr const char* defaultExecutable = "/usr/bin/osascript";
    static constexpr const char* readQueueLabel = "com.velmor.corvalune.applescript";
    static constexpr const char* commandQueueLabel = "com.velmor.corvalune.applescript.command";
    static constexpr double commandTimeout = 5.0;

    explicit AppleScriptRunner(std::string executable = defaultExecutable,
                               std::shared_ptr<TaskQueue> main = TaskQueue::main());
    // The process-wide runner on the system's osascript.
    static std::shared_ptr<AppleScriptRunner> shared();

    // Runs on the read queue and waits. Do not call from the read queue itself.
    virtual ScriptResult run(const std::string& script, const std::vector<std::string>& arguments, double timeout);
    // Runs later on the command queue; a failure is logged; the completion (if any) gets the outcome on
    // the main thread.
    virtual void runAsync(const std::string& script, const std::vector<std::string>& arguments,
                          bool isUserInitiated = true, std::function<void(bool)> completion = nullptr);
    virtual ~AppleScriptRunner() = default;

    // One child run: "-" then the arguments, the script on standard input.
    static ScriptResult execute(const std::string& executable, const std::string& script,
                                const std::vector<std::string>& arguments, double timeout);

private:
    std::string executable_;
    std::shared_ptr<TaskQueue> main_;
    std::unique_ptr<SerialQueue> queue_;
    std::unique_ptr<SerialQueue> commandQueue_;
};

// Text helpers shared by the script players.
std::string trimmedText(const std::string& bytes); // U+FFFD for invalid bytes, whitespace trimmed
std::string fixedDecimals(double value, int decimals); // "0.5000", whatever the user's locale
// Reads a number written with a point or a comma; nothing when the whole text is not one.
std::optional<double> parseLocaleFreeNumber(std::string text);

} // namespace corvalune::app
