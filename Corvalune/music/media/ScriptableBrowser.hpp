#pragma once
// The browsers that take scripts, and the scripts that find a tab playing music in them and run
// JavaScript there.

#include "Corvalune/music/media/AppleScriptRunner.hpp"
#include "Corvalune/music/media/Workspace.hpp"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace corvalune::app {

struct ScriptableBrowser {
    enum class Family { chromium, safari };

    std::string bundleIdentifier;
    std::string applicationName;
    Family family = Family::chromium;

    static const std::array<ScriptableBrowser, 10>& known();
    static const std::array<const char*, 15>& musicHosts();
    static std::optional<ScriptableBrowser> forBundleIdentifier(const std::string& bundleIdentifier);
    // One entry per running application whose identifier is known, in the workspace's order.
    static std::vector<ScriptableBrowser> runningBrowsers(const Workspace& workspace);

    // Reads (block the caller): the playing tab's title (4.0 s), the front tab's title (3.0 s).
    std::optional<std::string> streamingTabTitle(AppleScriptRunner& runner) const;
    std::optional<std::string> activeTabTitle(AppleScriptRunner& runner) const;
    // Runs JavaScript in the playing tab on the command queue; the result is not used.
    void evaluateInStreamingTabAsync(AppleScriptRunner& runner, const std::string& javaScript) const;

    std::string streamingTabScript(const std::string& action) const;
    std::string activeTabScript() const;
    std::string evaluationClause(const std::string& javaScript) const;
    // One line, safe inside an AppleScript string: line comments cut, backslashes and quotes escaped.
    static std::string escapedForAppleScript(const std::string& javaScript);

    bool operator==(const ScriptableBrowser&) const = default;
};

} // namespace corvalune::app
