/*
 * Finds a music tab in a running browser by generating AppleScript text and handing it to an
 * AppleScriptRunner. A lookup by bundle identifier gives the browser's entry, whose family decides
 * between the Chromium and the Safari wording. The tab search is shared: streamingTabScript walks
 * windows and tabs and inserts an action, which either returns the tab's title or runs JavaScript
 * in it. The scripts return an empty text when nothing fits, and the title readers turn that into
 * no value.
 */
#include "Corvalune/music/media/ScriptableBrowser.hpp"

namespace corvalune::app {

namespace {

std::string pad(int spaces) { return std::string(static_cast<std::size_t>(spaces), ' '); }
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string joinedLines(const std::vector<std::string>& lines)
{
    std::string script;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) script += '\n';
        script += lines[i];
    }
    return script;
}

// The search resumes after the inserted text, not inside it. Otherwise replacing one backslash
// with two would find its own output and never end. The pattern must not be empty.
std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// The identifier is compared with running applications, while the name goes into the tell line of
// the scripts, so both must match the installed browser exactly. The table is built on first use
// and shared afterwards.
const std::array<ScriptableBrowser, 10>& ScriptableBrowser::known()
{
    static const std::array<ScriptableBrowser, 10> table = {{
        {"com.google.Chrome", "Google Chrome", Family::chromium},
        {"com.google.Chrome.beta", "Google Chrome Beta", Family::chromium},
        {"com.google.Chrome.canary", "Google Chrome Canary", Family::chromium},
        {"com.brave.Browser", "Brave Browser", Family::chromium},
        {"com.microsoft.edgemac", "Microsoft Edge", Family::chromium},
        {"com.vivaldi.Vivaldi", "Vivaldi", Family::chromium},
        {"com.operasoftware.Opera", "Opera", Family::chromium},
        {"company.thebrowser.Browser", "Arc", Family::chromium},
        {"com.apple.Safari", "Safari", Family::safari},
        {"com.apple.SafariTechnologyPreview", "Safari Technology Preview", Family::safari},
    }};
    return table;
}

// Thirteen music services, one service under several country domains (a prefix ending in a dot), and a
// video site's watch pages.
const std::array<const char*, 15>& ScriptableBrowser::musicHosts()
{
    static const std::array<const char*, 15> hosts = {
        "music.youtube.com", "open.spotify.com", "music.apple.com", "soundcloud.com", "bandcamp.com",
        "deezer.com",        "listen.tidal.com", "mixcloud.com",    "audiomack.com",  "pandora.com",
        "play.qobuz.com",    "tunein.com",       "jiosaavn.com",    "music.amazon.",  "youtube.com/watch"};
    return hosts;
}

std::optional<ScriptableBrowser> ScriptableBrowser::forBundleIdentifier(const std::string& bundleIdentifier)
{
    for (const auto& browser : known())
        if (browser.bundleIdentifier == bundleIdentifier) return browser;
    return std::nullopt;
}

// Terminated applications and those without an identifier are skipped. Two running instances of
// one browser give two equal entries, since duplicates are kept.
std::vector<ScriptableBrowser> ScriptableBrowser::runningBrowsers(const Workspace& workspace)
{
    std::vector<ScriptableBrowser> found;
    for (const auto& app : workspace.runningApplications()) {
        if (app.isTerminated || !app.bundleIdentifier) continue;
        if (auto browser = forBundleIdentifier(*app.bundleIdentifier)) found.push_back(*browser);
    }
    return found;
}

// The action is pasted in as a single line where aTab is the matching tab. The actions built here
// begin with return, so the script ends at the first match. An action without it would run again
// for later matches.
std::string ScriptableBrowser::streamingTabScript(const std::string& action) const
{
    std::string hosts;
    for (const char* host : musicHosts()) {
        if (!hosts.empty()) hosts += ", ";
        hosts += quoted(host);
    }
    // The running test stands outside the tell block because telling an application that is not
    // running would launch it. The URLs of a window are read in one request instead of one per
    // tab. The try sits inside the window loop, so a window that fails, for instance one without
    // tabs, is passed over and the next is still searched. Hosts match anywhere in the URL, which
    // is why youtube.com/watch accepts a watch page but not a channel page.
    const std::vector<std::string> lines = {
        "set musicHosts to {" + hosts + "}",
        "if application id " + quoted(bundleIdentifier) + " is running then",
        pad(4) + "tell application " + quoted(applicationName),
        pad(8) + "repeat with aWindow in windows",
        pad(12) + "try",
        pad(16) + "set tabURLs to URL of tabs of aWindow",
        pad(16) + "repeat with i from 1 to (count of tabURLs)",
        pad(20) + "set tabURL to (item i of tabURLs) as text",
        pad(20) + "repeat with aHost in musicHosts",
        pad(24) + "if tabURL contains aHost then",
        pad(28) + "set aTab to tab i of aWindow",
        pad(28) + action,
        pad(24) + "end if",
        pad(20) + "end repeat",
        pad(16) + "end repeat",
        pad(12) + "end try",
        pad(8) + "end repeat",
        pad(4) + "end tell",
        "end if",
        "return \"\"",
    };
    return joinedLines(lines);
}

// Looks only at the front window's selected tab, whatever site it shows. Chromium browsers call it
// the active tab and give it a title, Safari calls it the current tab and gives it a name. No
// windows and a script error both end as an empty text.
std::string ScriptableBrowser::activeTabScript() const
{
    const std::vector<std::string> lines = {
        "if application id " + quoted(bundleIdentifier) + " is running then",
        pad(4) + "tell application " + quoted(applicationName),
        pad(8) + "try",
        pad(12) + "if (count of windows) is 0 then return \"\"",
        pad(12) + (family == Family::chromium ? "return title of active tab of front window"
                                              : "return name of current tab of front window"),
        pad(8) + "on error",
        pad(12) + "return \"\"",
        pad(8) + "end try",
        pad(4) + "end tell",
        "end if",
        "return \"\"",
    };
    return joinedLines(lines);
}

std::string ScriptableBrowser::escapedForAppleScript(const std::string& javaScript)
{
    std::string joined;
    std::size_t start = 0;
    bool first = true;
    // The bound includes the size itself, so an empty script still passes once and a final newline
    // yields a last empty line. Afterwards start is one past the size, which ends the loop.
    while (start <= javaScript.size()) {
        auto end = javaScript.find('\n', start);
        if (end == std::string::npos) end = javaScript.size();
        std::string line = javaScript.substr(start, end - start);
        // Line comments have to go before the lines are joined, or the first one would swallow the
        // code after it. "play(); // now" becomes "play(); ". A quote ahead of the slashes may
        // mean that they belong to a string, such as a URL, so that line is kept whole.
        if (auto slashes = line.find("//"); slashes != std::string::npos) {
            const auto before = line.substr(0, slashes);
            if (before.find('\'') == std::string::npos && before.find('"') == std::string::npos) line = before;
        }
        if (!first) joined += '\n';
        joined += line;
        first = false;
        start = end + 1;
    }
    // Backslashes are doubled before quotes are escaped. In the other order the backslash added
    // for a quote would itself be doubled, and the quote would end the AppleScript string early.
    joined = replaceAll(joined, "\\", "\\\\");
    joined = replaceAll(joined, "\"", "\\\"");
    return replaceAll(joined, "\n", " ");
}

std::string ScriptableBrowser::evaluationClause(const std::string& javaScript) const
{
    const auto escaped = escapedForAppleScript(javaScript);
    if (family == Family::chromium) return "return (execute aTab javascript " + quoted(escaped) + ") as text";
    return "return (do JavaScript " + quoted(escaped) + " in aTab) as text";
}

std::optional<std::string> ScriptableBrowser::streamingTabTitle(AppleScriptRunner& runner) const
{
    // For Chromium the action reads "return (title of aTab) as text", for Safari "return (name of
    // aTab) as text". A failed run, a timeout and no matching tab look the same to the caller.
    auto result = runner.run(streamingTabScript(std::string("return (") +
                                                (family == Family::chromium ? "title" : "name") + " of aTab) as text"),
                             {}, 4.0);
    if (!result.ok() || result.output->empty()) return std::nullopt;
    return result.output;
}

std::optional<std::string> ScriptableBrowser::activeTabTitle(AppleScriptRunner& runner) const
{
    auto result = runner.run(activeTabScript(), {}, 3.0);
    if (!result.ok() || result.output->empty()) return std::nullopt;
    return result.output;
}

void ScriptableBrowser::evaluateInStreamingTabAsync(AppleScriptRunner& runner, const std::string& javaScript) const
{
    runner.runAsync(streamingTabScript(evaluationClause(javaScript)), {});
}

} // namespace corvalune::app
