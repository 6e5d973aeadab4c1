/*
 * Reads and sets volume as a fraction from 0 to 1, translating to the scale each target uses.
 * Players listed in the table get a generated AppleScript; the system output goes through either
 * AppleScript or pactl, and both of those share the same percentage conversions. Reads block the
 * caller and give nothing on failure, while writes are handed off and return without a result.
 * Setting the system output also sets its mute switch, so a level that rounds to 0 % mutes and a
 * higher one unmutes.
 */
#include "Corvalune/music/media/PlayerVolume.hpp"

#include "Corvalune/music/media/ChildProcess.hpp"
#include "Corvalune/music/media/MediaLog.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace corvalune::app {

namespace {

std::string indented(int spaces, const std::string& line)
{
    return std::string(static_cast<std::size_t>(spaces), ' ') + line;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // text is not replaced again. The searched text must not be empty.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// One read or one write of the system volume, all of its pactl runs together.
constexpr double pactlTimeout = 3.0;
// pactl translates its answers ("Mute: yes" is "Stumm: ja" in German) and its number format.
const std::vector<std::string> pactlEnvironment{"LC_ALL=C"};

} // namespace

const std::array<ScriptablePlayerVolume, 2>& ScriptablePlayerVolume::known()
{
    // VLC counts in steps of 256 to full volume: 0.5 is written as round(0.5 * 256) = 128 and read
    // back as 128 / 256 = 0.5. QuickTime Player takes the fraction as it is, but only through an
    // open document.
    static const std::array<ScriptablePlayerVolume, 2> table = {{
        {"org.videolan.vlc", "VLC", "((audio volume) / 256)", "set audio volume to (round(%@ * 256))"},
        {"com.apple.QuickTimePlayerX", "QuickTime Player", "(audio volume of document 1)",
         "set audio volume of document 1 to %@"},
    }};
    return table;
}

std::optional<ScriptablePlayerVolume> ScriptablePlayerVolume::forBundleIdentifier(const std::string& bundleIdentifier)
{
    for (const auto& row : known())
        if (row.bundleIdentifier == bundleIdentifier) return row;
    return std::nullopt;
}

std::string ScriptablePlayerVolume::readScript() const
{
    // The running check comes first because telling an application to do something would launch
    // it. A script error, such as no open document, ends in an empty text, which read() turns into
    // nothing.
    return indented(0, "if application id \"" + bundleIdentifier + "\" is running then") + "\n" +
           indented(4, "tell application \"" + applicationName + "\"") + "\n" + indented(8, "try") + "\n" +
           indented(12, "return (" + readExpression + ") as text") + "\n" + indented(8, "on error") + "\n" +
           indented(12, "return \"\"") + "\n" + indented(8, "end try") + "\n" + indented(4, "end tell") + "\n" +
           indented(0, "end if") + "\n" + indented(0, "return \"\"");
}

std::string ScriptablePlayerVolume::writeScript(double level) const
{
    // The level becomes part of the script's source, so it needs a fixed decimal form that does
    // not follow the user's locale. Four decimals are much finer than VLC's step of 1/256, about
    // 0.0039.
    const auto text = fixedDecimals(std::clamp(level, 0.0, 1.0), 4);
    return indented(0, "if application id \"" + bundleIdentifier + "\" is running then") + "\n" +
           indented(4, "tell application \"" + applicationName + "\"") + "\n" + indented(8, "try") + "\n" +
           indented(12, replaceAll(writeTemplate, "%@", text)) + "\n" + indented(8, "end try") + "\n" +
           indented(4, "end tell") + "\n" + indented(0, "end if");
}

std::optional<double> ScriptablePlayerVolume::read(AppleScriptRunner& runner) const
{
    auto result = runner.run(readScript(), {}, 3.0);
    if (!result.ok() || result.output->empty()) return std::nullopt;
    auto value = parseLocaleFreeNumber(*result.output);
    if (!value) return std::nullopt;
    // A player can be set louder than its nominal full volume: 320 in VLC reads as 1.25 and is
    // reported as 1.
    return std::clamp(*value, 0.0, 1.0);
}

void ScriptablePlayerVolume::write(AppleScriptRunner& runner, double level) const
{
    runner.runAsync(writeScript(level), {});
}

int SystemVolume::percentage(double level)
{
    // Written as a negated comparison so that NaN also ends up as 0 and never reaches the integer
    // conversion below.
    if (!(level > 0)) return 0;
    return static_cast<int>(std::round(std::min(level, 1.0) * 100));
}

std::optional<double> SystemVolume::levelFromPercentText(const std::string& text)
{
    auto n = parseLocaleFreeNumber(text);
    if (!n) return std::nullopt;
    const double level = *n / 100;
    // Zero and negative answers both become exactly 0; 150 would become 1.5 and is capped at 1
    // below.
    if (level <= 0) return 0.0;
    return std::min(1.0, level);
}

std::shared_ptr<SystemVolume> SystemVolume::scripted(std::shared_ptr<AppleScriptRunner> runner)
{
    return std::make_shared<ScriptedSystemVolume>(std::move(runner));
}

std::shared_ptr<SystemVolume> SystemVolume::pactl(std::string executable)
{
    return std::make_shared<PactlSystemVolume>(std::move(executable));
}

std::string ScriptedSystemVolume::writeScript(double level)
{
    // Mute follows the rounded percentage, not the level: 0.004 rounds to 0 and mutes, while 0.005
    // rounds to 1 and unmutes.
    const int percent = percentage(level);
    return "set volume output volume " + std::to_string(percent) + "\nset volume " +
           (percent == 0 ? "with" : "without") + " output muted";
}

std::optional<double> ScriptedSystemVolume::read()
{
    auto result = runner_->run(readScript, {}, 3.0);
    if (!result.ok()) return std::nullopt;
    return levelFromPercentText(*result.output);
}

void ScriptedSystemVolume::write(double level) { runner_->runAsync(writeScript(level), {}); }

// The serial queue keeps writes in the order they were requested, so the last level asked for is
// also the last one applied.
PactlSystemVolume::PactlSystemVolume(std::string executable)
    : executable_(std::move(executable)), queue_(std::make_unique<SerialQueue>("com.velmor.corvalune.volume"))
{}

std::vector<std::vector<std::string>> PactlSystemVolume::writeCommands(double level)
{
    const int percent = percentage(level);
    return {{"set-sink-volume", "@DEFAULT_SINK@", std::to_string(percent) + "%"},
            {"set-sink-mute", "@DEFAULT_SINK@", percent == 0 ? "1" : "0"}};
}

std::optional<double> PactlSystemVolume::read()
{
    // "Mute: yes" reads as 0; otherwise the first channel's "NN%" of "Volume: front-left: 32768 /  50% / …".
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(pactlTimeout);
    // Both queries draw on one deadline: if the mute query takes 1 s, the volume query has about 2
    // s left.
    auto left = [&] { return std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count(); };
    auto mute = ChildProcess::run(executable_, {"get-sink-mute", "@DEFAULT_SINK@"}, "", left(), pactlEnvironment);
    if (mute.kind != ChildOutcome::Kind::exited || mute.status != 0) return std::nullopt;
    // Mute is asked for separately because a muted sink keeps its volume, which would otherwise be
    // reported as audible.
    if (trimmedText(mute.standardOutput) == "Mute: yes") return 0.0;
    if (left() <= 0) return std::nullopt;
    auto volume = ChildProcess::run(executable_, {"get-sink-volume", "@DEFAULT_SINK@"}, "", left(), pactlEnvironment);
    if (volume.kind != ChildOutcome::Kind::exited || volume.status != 0) return std::nullopt;
    const auto& text = volume.standardOutput;
    auto percent = text.find('%');
    if (percent == std::string::npos) return std::nullopt;
    // Walks back from the first percent sign over digits and dots, so "32768 /  50%" yields "50"
    // and the raw value before the slash is left out.
    auto start = percent;
    while (start > 0 && (std::isdigit(static_cast<unsigned char>(text[start - 1])) || text[start - 1] == '.')) --start;
    return levelFromPercentText(text.substr(start, percent - start));
}

void PactlSystemVolume::write(double level)
{
    // The job holds its own copies of the path and arguments, so it does not reach back into this
    // object. Reads do not pass through this queue and may still see the level from before a
    // pending write.
    queue_->async([executable = executable_, commands = writeCommands(level)] {
        for (const auto& arguments : commands) {
            auto outcome = ChildProcess::run(executable, arguments, "", pactlTimeout, pactlEnvironment);
            if (outcome.kind != ChildOutcome::Kind::exited || outcome.status != 0) {
                mediaLog(LogLevel::error,
                         "Could not set the system volume: " + (outcome.kind == ChildOutcome::Kind::launchFailed
                                                                    ? outcome.launchError
                                                                    : trimmedText(outcome.standardError)));
                // A failed volume command skips the mute command after it, leaving the mute switch
                // as it was.
                return;
            }
        }
    });
}

} // namespace corvalune::app
