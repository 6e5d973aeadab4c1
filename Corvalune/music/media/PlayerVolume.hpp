#pragma once
// Volume of the players that keep their own (by script), and of the system output when a player has none.

#include "Corvalune/music/media/AppleScriptRunner.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {

struct ScriptablePlayerVolume {
    std::string bundleIdentifier;
    std::string applicationName;
    std::string readExpression;
    std::string writeTemplate; // "%@" is where the level goes

    static const std::array<ScriptablePlayerVolume, 2>& known();
    static std::optional<ScriptablePlayerVolume> forBundleIdentifier(const std::string& bundleIdentifier);

    std::string readScript() const;
    std::string writeScript(double level) const;
    // Blocks up to 3 s; a fraction 0...1 or nothing.
    std::optional<double> read(AppleScriptRunner& runner) const;
    void write(AppleScriptRunner& runner, double level) const;
};

// The system's output volume.
class SystemVolume {
public:
    virtual ~SystemVolume() = default;
    // 0...1 (0 while muted), or nothing when it cannot be read. May block for up to 3 s.
    virtual std::optional<double> read() = 0;
    // Sets the level (muting at 0); returns at once.
    virtual void write(double level) = 0;

    // The whole percentage a level stands for: 0 at or below 0, capped at 100, halves away from zero.
    static int percentage(double level);
    // The output volume a percentage answer stands for: "37,5" → 0.375.
    static std::optional<double> levelFromPercentText(const std::string& text);

    // Through AppleScript (as on a system with osascript).
    static std::shared_ptr<SystemVolume> scripted(std::shared_ptr<AppleScriptRunner> runner);
    // Through pactl on the default sink (PulseAudio, or PipeWire's pulse server).
    static std::shared_ptr<SystemVolume> pactl(std::string executable = "/usr/bin/pactl");
};

class ScriptedSystemVolume final : public SystemVolume {
public:
    static constexpr const char* readScript = "set theSettings to (get volume settings)\n"
                                              "set theLevel to output volume of theSettings\n"
                                              "if output muted of theSettings then set theLevel to 0\n"
                                              "return theLevel as text";
    static std::string writeScript(double level);

    explicit ScriptedSystemVolume(std::shared_ptr<AppleScriptRunner> runner) : runner_(std::move(runner)) {}
    std::optional<double> read() override;
    void write(double level) override;

private:
    std::shared_ptr<AppleScriptRunner> runner_;
};

class PactlSystemVolume final : public SystemVolume {
public:
    explicit PactlSystemVolume(std::string executable);
    std::optional<double> read() override;
    void write(double level) override;

    // The argument lists it runs, for a level.
    static std::vector<std::vector<std::string>> writeCommands(double level);

private:
    std::string executable_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace corvalune::app
