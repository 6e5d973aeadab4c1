// Browser tab scripts and the tab player over a scripted runner and workspace; the status script runs in
// node against a stand-in page.

#include "Corvalune/music/media/BrowserScriptProvider.hpp"

#include "FakeRunner.hpp"
#include "FakeWorkspace.hpp"
#include "tests/support/TempFolder.hpp"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace corvalune::app {
namespace {

using test::FakeRunner;

// Splits at each line feed and keeps empty pieces, so "a\n" gives "a" and "", and the count is the
// number of line feeds plus one. The line counts below rely on this.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) return out;
        start = end + 1;
    }
}

// Pins the whole script, since no AppleScript runs here. The running check comes first because
// telling an application something would launch it. The try sits inside the window loop, so a
// window that fails does not keep the others from being searched.
TEST(ScriptableBrowserScripts, StreamingTabScript)
{
    auto chrome = *ScriptableBrowser::forBundleIdentifier("com.google.Chrome");
    // ACTION is a marker that shows where the caller's statement lands: in the innermost block,
    // with aTab set to the matching tab.
    auto script = chrome.streamingTabScript("ACTION");
    auto all = lines(script);
    // One line of hosts and the nineteen compared below. The hosts line is checked only at its two
    // ends, and the count at the end of the test guards the middle.
    ASSERT_EQ(all.size(), 20u);
    EXPECT_NE(script.back(), '\n');
    EXPECT_EQ(all[0].rfind("set musicHosts to {\"music.youtube.com\", \"open.spotify.com\", ", 0), 0u) << all[0];
    EXPECT_TRUE(all[0].ends_with(", \"music.amazon.\", \"youtube.com/watch\"}")) << all[0];
    const std::vector<std::string> rest = {
        "if application id \"com.google.Chrome\" is running then",
        "    tell application \"Google Chrome\"",
        "        repeat with aWindow in windows",
        "            try",
        "                set tabURLs to URL of tabs of aWindow",
        "                repeat with i from 1 to (count of tabURLs)",
        "                    set tabURL to (item i of tabURLs) as text",
        "                    repeat with aHost in musicHosts",
        "                        if tabURL contains aHost then",
        "                            set aTab to tab i of aWindow",
        "                            ACTION",
        "                        end if",
        "                    end repeat",
        "                end repeat",
        "            end try",
        "        end repeat",
        "    end tell",
        "end if",
        "return \"\"",
    };
    EXPECT_EQ(std::vector<std::string>(all.begin() + 1, all.end()), rest);
    EXPECT_EQ(ScriptableBrowser::musicHosts().size(), 15u);
}

// The browsers use different words for the same thing: Safari's tabs have a name and Chrome's a
// title, and the active tab is called current tab in Safari. The runner records each script it is
// given, so the test reads the last one back.
TEST(ScriptableBrowserScripts, TitlesAndActiveTab)
{
    FakeRunner runner;
    auto safari = *ScriptableBrowser::forBundleIdentifier("com.apple.Safari");
    auto chrome = *ScriptableBrowser::forBundleIdentifier("com.google.Chrome");
    runner.answer = [](const std::string&) { return FakeRunner::output("Song - Band"); };
    EXPECT_EQ(safari.streamingTabTitle(runner), "Song - Band");
    EXPECT_NE(runner.reads.back().find("\n                            return (name of aTab) as text\n"),
              std::string::npos);
    chrome.streamingTabTitle(runner);
    EXPECT_NE(runner.reads.back().find("\n                            return (title of aTab) as text\n"),
              std::string::npos);
    // No matching tab gives empty text and a script error gives a failure. The caller sees both as
    // no title.
    runner.answer = [](const std::string&) { return FakeRunner::output(""); };
    EXPECT_FALSE(chrome.activeTabTitle(runner));
    runner.answer = [](const std::string&) { return FakeRunner::failure(); };
    EXPECT_FALSE(chrome.streamingTabTitle(runner));

    EXPECT_EQ(chrome.activeTabScript(), "if application id \"com.google.Chrome\" is running then\n"
                                        "    tell application \"Google Chrome\"\n"
                                        "        try\n"
                                        "            if (count of windows) is 0 then return \"\"\n"
                                        "            return title of active tab of front window\n"
                                        "        on error\n"
                                        "            return \"\"\n"
                                        "        end try\n"
                                        "    end tell\n"
                                        "end if\n"
                                        "return \"\"");
    EXPECT_NE(safari.activeTabScript().find("\n            return name of current tab of front window\n"),
              std::string::npos);
    EXPECT_EQ(lines(safari.activeTabScript()).size(), 11u);
}

// The JavaScript has to fit in one AppleScript string, so line breaks become spaces, quotes get a
// backslash and backslashes are doubled. A comment line has to go before the lines are joined, or
// it would swallow the code after it: "// whole line\nc;" leaves only " c;".
TEST(ScriptableBrowserScripts, Escaping)
{
    struct Case {
        const char* javaScript;
        const char* escaped;
    };
    const Case cases[] = {
        {"x = 1; // note", "x = 1; "},      {"u = \"http://a\"; // c", "u = \\\"http://a\\\"; // c"},
        {"a = '\\\\';", "a = '\\\\\\\\';"}, {"a;\nb;", "a; b;"},
        {"// whole line\nc;", " c;"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScriptableBrowser::escapedForAppleScript(c.javaScript), c.escaped) << c.javaScript;
    auto chrome = *ScriptableBrowser::forBundleIdentifier("com.google.Chrome");
    auto safari = *ScriptableBrowser::forBundleIdentifier("com.apple.Safari");
    EXPECT_EQ(chrome.evaluationClause("f(\"x\");"), "return (execute aTab javascript \"f(\\\"x\\\");\") as text");
    EXPECT_EQ(safari.evaluationClause("f();"), "return (do JavaScript \"f();\" in aTab) as text");
}

// What the page receives: the one-line text AppleScript's string stands for.
std::string asReceived(const std::string& javaScript)
{
    // Undoes the escaping the way AppleScript does when it reads the string: a backslash is
    // dropped and the character after it is taken as it stands. Running this result, and not the
    // original script, in node also tests that escaping has not changed the code.
    auto escaped = ScriptableBrowser::escapedForAppleScript(javaScript);
    std::string out;
    for (std::size_t i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size()) ++i;
        out += escaped[i];
    }
    return out;
}

// Runs a script in node with a stand-in page; the page set-up is JavaScript too.
std::string runInNode(const std::string& page, const std::string& script)
{
    // The folder has to live until node has finished, since the script file is inside it.
    corvalune::test::TempFolder folder;
    const auto path = folder.path() / "page.js";
    // The script goes in as a JSON string, which is also a valid JavaScript literal, and eval
    // gives back the value of its last expression. The stream is a temporary, so the file is
    // written out and closed at the end of this statement, before node opens it.
    std::ofstream(path) << "var document = {}; var navigator = {};\n"
                        << page << "\nvar result = eval(" << nlohmann::json(script).dump()
                        << ");\nprocess.stdout.write(String(result));\n";
    // Error output is joined to the normal output, so an exception in the script appears in the
    // failed comparison instead of vanishing.
    std::string command = "node " + path.string() + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    while (pipe && fgets(buffer, sizeof buffer, pipe)) out += buffer;
    if (pipe) pclose(pipe);
    return out;
}

// The values disagree on purpose: the element is paused while the session says playing, and the
// first artwork address is not a web address while the second is. The names are globals, so a test
// can append assignments that replace them.
const char* const pageWithAudio = R"(
var audio = { paused: true, currentTime: 12.5, duration: 200, muted: false, volume: 0.4,
  play: function () { this.paused = false; }, pause: function () { this.paused = true; } };
var bar = null;
document.querySelector = function (s) { return s === 'audio' ? audio : null; };
document.getElementById = function (id) { return id === 'progress-bar' ? bar : null; };
navigator.mediaSession = { playbackState: 'playing',
  metadata: { title: 'Song', artist: 'Band', album: '', artwork: [{ src: 'a.jpg' }, { src: 'https://x/b.jpg' }] } };
)";

// The output is compared as text, so the order of the keys and the form of the numbers count too.
// Each case changes the page after its set-up and before the status script runs.
TEST(StatusScriptInAPage, ReadsTheElementAndTheSession)
{
    struct Case {
        const char* name;
        const char* change;
        const char* expected;
    };
    // The element decides whether it is playing, and the session is asked only when there is no
    // element. A progress bar replaces position and duration. Muted is reported as volume 0, and
    // an endless duration as 0, since JSON has no infinity. Without an element the volume is null,
    // and with no session either the script returns empty text.
    const Case cases[] = {
        {"paused element beats a playing session", "",
         R"({"volume":0.4,"title":"Song","artist":"Band","album":"","artwork":"https://x/b.jpg","position":12.5,"duration":200,"playing":false})"},
        {"progress bar overrides",
         "bar = { getAttribute: function (n) { return n === 'aria-valuenow' ? '30' : '200'; } };",
         R"({"volume":0.4,"title":"Song","artist":"Band","album":"","artwork":"https://x/b.jpg","position":30,"duration":200,"playing":false})"},
        {"muted, endless stream", "audio.muted = true; audio.duration = Infinity; audio.paused = false;",
         R"({"volume":0,"title":"Song","artist":"Band","album":"","artwork":"https://x/b.jpg","position":12.5,"duration":0,"playing":true})"},
        {"session only", "audio = null;",
         R"({"volume":null,"title":"Song","artist":"Band","album":"","artwork":"https://x/b.jpg","position":0,"duration":0,"playing":true})"},
        {"nothing", "audio = null; navigator.mediaSession = undefined;", ""},
    };
    for (const auto& c : cases) {
        auto out = runInNode(std::string(pageWithAudio) + c.change, asReceived(BrowserScriptProvider::statusScript()));
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

TEST(StatusScriptInAPage, CommandScripts)
{
    struct Case {
        std::string script;
        const char* check;
        const char* expected;
    };
    // The page has no buttons, so the flag decides the outcome: with true the click script falls
    // back to the media element and says "media", with false it gives up with "none".
    const Case cases[] = {
        {BrowserScriptProvider::clickScript(BrowserScriptProvider::playPauseSelectors(), true), "", "media"},
        {BrowserScriptProvider::clickScript(BrowserScriptProvider::nextSelectors(), false), "", "none"},
        {BrowserScriptProvider::seekScript(42.125), "", "ok"},
        {BrowserScriptProvider::volumeScript(0.3), "", "ok"},
    };
    for (const auto& c : cases) EXPECT_EQ(runInNode(pageWithAudio, asReceived(c.script)), c.expected) << c.script;
    // The values the page ends with.
    auto after = [](const std::string& script, const char* expression) {
        // Here the command runs as part of the page set-up and the expression takes the script's
        // place, so what comes back is the page's state after the command.
        return runInNode(std::string(pageWithAudio) + "eval(" + nlohmann::json(asReceived(script)).dump() + ");",
                         expression);
    };
    EXPECT_EQ(after(BrowserScriptProvider::seekScript(12.5), "audio.currentTime"), "12.5");
    EXPECT_EQ(after(BrowserScriptProvider::volumeScript(0.25), "audio.volume"), "0.25");
    EXPECT_EQ(
        after(BrowserScriptProvider::clickScript(BrowserScriptProvider::playPauseSelectors(), true), "audio.paused"),
        "false");
    // Now one selector finds a button. The answer "clicked" instead of "media" shows that a button
    // is preferred over the element, though the page still has one.
    auto clicked =
        runInNode(std::string(pageWithAudio) +
                      "var clicks = 0; document.querySelector = function (s) { return s === "
                      "'[data-testid=\"control-button-playpause\"]' ? { click: function () { clicks++; } } : null; };",
                  asReceived(BrowserScriptProvider::clickScript(BrowserScriptProvider::playPauseSelectors(), true)));
    EXPECT_EQ(clicked, "clicked");
}

// Checks the exact text of the commands. Numbers have a fixed count of decimals, two for a seek
// and three for a volume, and setting a volume also lifts the mute, as a muted page would
// otherwise stay silent.
TEST(BrowserTabScripts, CommandTexts)
{
    EXPECT_NE(BrowserScriptProvider::seekScript(12.5).find("m.currentTime = 12.50;"), std::string::npos);
    EXPECT_NE(BrowserScriptProvider::volumeScript(1.0).find("m.muted = false; m.volume = 1.000;"), std::string::npos);
    EXPECT_NE(
        BrowserScriptProvider::clickScript(BrowserScriptProvider::playPauseSelectors(), true)
            .find(
                "['#play-pause-button','.ytp-play-button','[data-testid=\"control-button-playpause\"]','.playControl',"
                "'.web-chrome-playback-controls__playback-btn']"),
        std::string::npos);
    // Selectors are placed in single-quoted JavaScript strings, so a quote inside one has to be
    // escaped or it would end the string early.
    EXPECT_EQ(BrowserScriptProvider::clickScript({"a'b"}, false).find("['a\\'b']") != std::string::npos, true);
}

// The provider is declared last because it is built from the members above it. Scripts go to the
// runner, which keeps reads and commands in separate lists, so a test can count the commands
// without the status queries.
class TabPlayer : public ::testing::Test {
protected:
    MediaSwitchesRef switches = std::make_shared<MediaSwitches>();
    std::shared_ptr<FakeRunner> runner = std::make_shared<FakeRunner>();
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    BrowserScriptProvider provider{switches, runner, workspace, nullptr};

    // Replaces the list of running apps, so a test can call it again to start or quit browsers.
    void running(std::vector<std::string> ids)
    {
        workspace->apps.clear();
        pid_t pid = 100;
        for (auto& id : ids) workspace->apps.push_back(test::FakeWorkspace::app(pid++, id));
    }
    static std::string payload(const char* title, double volume, bool playing = true)
    {
        return std::string(R"({"title":")") + title +
               R"(","artist":"A","album":"B","artwork":null,"position":5,"duration":100,"playing":)" +
               (playing ? "true" : "false") + R"(,"volume":)" + std::to_string(volume) + "}";
    }
    // Which browsers the reads went to, by their tell line.
    std::vector<std::string> askedBrowsers() const
    {
        std::vector<std::string> names;
        for (auto& read : runner->reads) {
            // The search text is 18 characters long, so the browser's name begins 18 after the
            // match and ends at the next quote.
            auto at = read.find("tell application \"");
            names.push_back(read.substr(at + 18, read.find('"', at + 18) - at - 18));
        }
        return names;
    }
};

// Chrome comes first in the order but has no music tab, so the first fetch asks both browsers. The
// second starts with the one that answered, which saves running a script in Chrome on every poll.
TEST_F(TabPlayer, LastAnsweringBrowserIsAskedFirst)
{
    running({"com.google.Chrome", "com.apple.Safari"});
    runner->answer = [](const std::string& script) {
        return FakeRunner::output(script.find("\"Safari\"") != std::string::npos ? payload("Song", 0.5) : "");
    };
    ASSERT_TRUE(provider.fetchState());
    EXPECT_EQ(askedBrowsers(), (std::vector<std::string>{"Google Chrome", "Safari"}));
    EXPECT_EQ(provider.source(), MediaSource::browserTab("com.apple.Safari", "Safari"));
    runner->reads.clear();
    ASSERT_TRUE(provider.fetchState());
    EXPECT_EQ(askedBrowsers(), std::vector<std::string>{"Safari"}) << "Chrome is not asked after Safari answered";
}

// Separates knowing that no tab plays from not knowing. If every browser answers with nothing, the
// remembered one is forgotten. If one of them fails, the tab may still be there, so it is kept and
// can still be controlled, although there is no state.
TEST_F(TabPlayer, WhenNobodyAnswers)
{
    struct Case {
        const char* name;
        std::function<ScriptResult(const std::string&)> answer;
        bool keepsBrowser;
    };
    const Case cases[] = {
        {"all empty", [](const std::string&) { return FakeRunner::output(""); }, false},
        {"one failure",
         [](const std::string& s) {
             return s.find("Google Chrome") != std::string::npos ? FakeRunner::failure() : FakeRunner::output("");
         },
         true},
    };
    for (const auto& c : cases) {
        running({"com.google.Chrome", "com.apple.Safari"});
        // Every case first gets a good answer, so there is a remembered browser to keep or to
        // lose.
        runner->answer = [](const std::string&) { return FakeRunner::output(payload("x", 0.5)); };
        ASSERT_TRUE(provider.fetchState());
        ASSERT_TRUE(provider.browser());
        runner->answer = c.answer;
        EXPECT_FALSE(provider.fetchState()) << c.name;
        EXPECT_EQ(provider.browser().has_value(), c.keepsBrowser) << c.name;
        EXPECT_EQ(provider.canControl(), c.keepsBrowser) << c.name;
    }
    // Broken JSON or an empty title gives no state, but the browser did reply, so it is not
    // forgotten.
    for (const char* answer :
         {"{nope", R"({"title":"","artist":"","album":"","position":0,"duration":0,"playing":true})"}) {
        runner->answer = [answer](const std::string&) { return FakeRunner::output(answer); };
        EXPECT_FALSE(provider.fetchState()) << answer;
        EXPECT_TRUE(provider.browser()) << "an answer came";
    }
    // With no browser running there is nothing to ask, so the remembered one goes as well and the
    // source falls back to its default.
    running({});
    EXPECT_FALSE(provider.fetchState());
    EXPECT_FALSE(provider.browser());
    EXPECT_EQ(provider.source(), MediaSource::browserTab("com.google.Chrome", "Browser"));
}

// Pages tend to start a new song at their own volume, so the player puts the last requested level
// back, once per track and only when the page is off by more than a small tolerance.
TEST_F(TabPlayer, StateAndVolumeRestore)
{
    running({"com.google.Chrome"});
    runner->answer = [](const std::string&) { return FakeRunner::output(payload("One", 0.8)); };
    auto state = provider.fetchState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->trackID, "One|A|B");
    EXPECT_EQ(state->elapsed, 5);
    EXPECT_EQ(state->volume, 0.8);
    EXPECT_TRUE(runner->commands.empty()) << "no desired volume yet";

    provider.setVolume(0.3);
    ASSERT_EQ(runner->commands.size(), 1u);
    EXPECT_NE(runner->commands[0].find("m.volume = 0.300;"), std::string::npos);
    runner->commands.clear();
    runner->answer = [](const std::string&) { return FakeRunner::output(payload("Two", 0.8)); };
    state = provider.fetchState();
    // The page said 0.8, but the state gives the level that was just sent, so a slider showing it
    // does not jump back until the next fetch.
    EXPECT_EQ(state->volume, 0.3);
    ASSERT_EQ(runner->commands.size(), 1u);
    EXPECT_NE(runner->commands[0].find("m.volume = 0.300;"), std::string::npos);
    // The same track still answers 0.8. No second command is sent, and the page's own level is
    // reported, so a change made in the page is not fought over.
    state = provider.fetchState();
    EXPECT_EQ(runner->commands.size(), 1u) << "once per track";
    EXPECT_EQ(state->volume, 0.8);

    // 0.31 is 0.01 away from the wanted 0.3, which is inside the tolerance, so the page keeps its
    // level and that level is reported.
    runner->answer = [](const std::string&) { return FakeRunner::output(payload("Three", 0.31)); };
    state = provider.fetchState();
    EXPECT_EQ(runner->commands.size(), 1u) << "within 0.02: left alone";
    EXPECT_EQ(state->volume, 0.31);
}

// Before a browser is known, play and seek have nowhere to go and are dropped, but the wanted
// volume is remembered. The first fetch finds the page at 0.5 and sends the level, with 1.7 held
// to 1.
TEST_F(TabPlayer, CommandsNeedABrowser)
{
    provider.playPause();
    provider.seek(12.5);
    provider.setVolume(1.7);
    EXPECT_TRUE(runner->commands.empty());
    running({"com.apple.Safari"});
    runner->answer = [](const std::string&) { return FakeRunner::output(payload("x", 0.5)); };
    provider.fetchState();
    ASSERT_EQ(runner->commands.size(), 1u) << "the level asked for earlier is restored on the new track";
    EXPECT_NE(runner->commands[0].find("m.volume = 1.000;"), std::string::npos);
    // Leaves out the restored volume, so the three commands below are exactly the ones asked for,
    // in the order they were given.
    runner->commands.clear();
    provider.seek(12.5);
    provider.setVolume(1.7);
    provider.nextTrack();
    ASSERT_EQ(runner->commands.size(), 3u);
    EXPECT_NE(runner->commands[0].find("m.currentTime = 12.50;"), std::string::npos);
    EXPECT_NE(runner->commands[0].find("return (do JavaScript \""), std::string::npos);
    EXPECT_NE(runner->commands[1].find("m.volume = 1.000;"), std::string::npos);
    EXPECT_NE(runner->commands[2].find("'.ytp-next-button'"), std::string::npos);
    // The runner would still answer and the browser is still known, so the missing state comes
    // from the switch alone.
    switches->enableBrowserScripting = false;
    EXPECT_FALSE(provider.fetchState());
}

} // namespace
} // namespace corvalune::app
