/*
 * Stands in for script execution: scripts given to run get their result from answer, while those
 * given to runAsync are only noted and their completion is not called.
 */
#pragma once
// A script runner that answers from a function and records every script, read or command.

#include "Corvalune/music/media/AppleScriptRunner.hpp"

#include <mutex>

namespace corvalune::app::test {

class FakeRunner final : public AppleScriptRunner {
public:
    FakeRunner() : AppleScriptRunner("/nonexistent/osascript") {}

    std::function<ScriptResult(const std::string&)> answer = [](const std::string&) {
        return ScriptResult{std::string(), {}};
    };
    std::vector<std::string> reads;
    std::vector<std::string> commands;

    ScriptResult run(const std::string& script, const std::vector<std::string>&, double) override
    {
        std::lock_guard lock(mutex_);
        reads.push_back(script);
        // The answer runs while the mutex is held, so the function a test sets must not call run
        // or runAsync on the same runner: std::mutex is not recursive and the call could deadlock.
        return answer(script);
    }
    void runAsync(const std::string& script, const std::vector<std::string>&, bool, std::function<void(bool)>) override
    {
        std::lock_guard lock(mutex_);
        commands.push_back(script);
    }

    static ScriptResult output(std::string text) { return ScriptResult{std::move(text), {}}; }
    static ScriptResult failure() { return ScriptResult{std::nullopt, ScriptError{ScriptError::Kind::failed, 1, "x"}}; }

private:
    std::mutex mutex_;
};

} // namespace corvalune::app::test
