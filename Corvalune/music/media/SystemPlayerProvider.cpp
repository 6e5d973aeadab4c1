/*
 * Reports on a player found through media power assertions and sends it commands. Each fetchState
 * picks an application, reads its title and builds the state. When no assertion is left it reports
 * the remembered player as paused, or searches the browsers for one. Commands act on the
 * application the last fetch recorded. That record is shared between threads, so lock_ guards it,
 * but only for short copies, never across scripts or accessibility calls.
 */
#include "Corvalune/music/media/SystemPlayerProvider.hpp"

#include "Corvalune/music/media/MediaLog.hpp"
#include "Corvalune/music/media/MediaTitleParser.hpp"
#include "Corvalune/music/media/ScriptableBrowser.hpp"

#include <glib.h>

#include <algorithm>

namespace corvalune::app {

namespace {
class NoAssertions final : public PowerAssertions {
public:
    std::optional<ByProcess> byProcess() override { return std::nullopt; }
};

// The phrases are lower case because the name is lowered before the search, so "Audio Playback"
// matches. The lowered text is copied into a string before GLib's buffer is freed.
bool isMediaAssertion(const std::string& name)
{
    gchar* lower = g_utf8_strdown(name.c_str(), static_cast<gssize>(name.size()));
    const std::string text(lower);
    g_free(lower);
    for (const char* phrase : {"media playback", "htmlmediaelement", "audio playback", "playing audio"})
        if (text.find(phrase) != std::string::npos) return true;
    return false;
}
} // namespace

std::shared_ptr<PowerAssertions> PowerAssertions::none()
{
    static const auto assertions = std::make_shared<NoAssertions>();
    return assertions;
}

const std::set<std::string>& SystemPlayerProvider::handledElsewhere()
{
    static const std::set<std::string> identifiers = {"com.apple.Music", "com.spotify.client"};
    return identifiers;
}

// The base copies the workspace before services is moved from. The bridge is built from services_,
// not from the emptied parameter, which relies on services_ being declared ahead of bridge_.
SystemPlayerProvider::SystemPlayerProvider(SystemPlayerServices services)
    : MediaProvider(services.workspace), services_(std::move(services)),
      bridge_(services_.ax, services_.trust, services_.clock)
{}

std::optional<RunningApplication> SystemPlayerProvider::detectedApp() const
{
    std::lock_guard lock(lock_);
    return detectedApp_;
}

std::optional<RunningApplication> SystemPlayerProvider::target() const
{
    std::lock_guard lock(lock_);
    if (detectedApp_) return detectedApp_;
    if (lastSeen_) return lastSeen_->app;
    return std::nullopt;
}

MediaSource SystemPlayerProvider::source() const
{
    auto app = target();
    if (!app) return MediaSource::system("", "Player");
    return MediaSource::system(app->bundleIdentifier.value_or(""), app->localizedName.value_or("Player"));
}

// Matches by process identifier, so a relaunched application with a new one counts as gone.
bool SystemPlayerProvider::isRunningNow(const RunningApplication& app) const
{
    for (const auto& running : services_.workspace->runningApplications())
        if (running.pid == app.pid) return !running.isTerminated;
    return false;
}

std::optional<RunningApplication> SystemPlayerProvider::applicationNamedIn(const std::string& name) const
{
    const std::string marker = "application.";
    auto at = name.find(marker);
    if (at == std::string::npos) return std::nullopt;
    auto rest = name.substr(at + marker.size());
    // "application.com.example.Player.(12): audio" is cut at the bracket to "com.example.Player.",
    // and the trimming below removes the last dot. If only dots and dashes remain, there is no
    // identifier to look up.
    rest = rest.substr(0, rest.find_first_of("(>: "));
    auto begin = rest.find_first_not_of(".-");
    if (begin == std::string::npos) return std::nullopt;
    rest = rest.substr(begin, rest.find_last_not_of(".-") - begin + 1);
    for (const auto& app : services_.workspace->runningApplications())
        if (app.bundleIdentifier == rest && !handledElsewhere().count(rest)) return app;
    return std::nullopt;
}

// An assertion may be held by the player itself or by a process that names the application it
// works for, so both routes are tried for each media assertion. One application can thus turn up
// several times, and the final pass keeps its first entry by process identifier. Unavailable
// assertions count as no candidates.
std::vector<RunningApplication> SystemPlayerProvider::candidates() const
{
    std::vector<RunningApplication> found;
    auto assertions = services_.assertions->byProcess();
    if (!assertions) return found;
    const auto running = services_.workspace->runningApplications();
    for (const auto& [pid, names] : *assertions) {
        for (const auto& raw : names) {
            const std::string name = raw.value_or("");
            if (!isMediaAssertion(name)) continue;
            auto owner =
                std::find_if(running.begin(), running.end(), [pid = pid](auto& app) { return app.pid == pid; });
            if (owner != running.end() && owner->bundleIdentifier &&
                !handledElsewhere().count(*owner->bundleIdentifier) &&
                *owner->bundleIdentifier != services_.ownBundleIdentifier && !owner->isProhibited)
                found.push_back(*owner);
            if (auto named = applicationNamedIn(name)) found.push_back(*named);
        }
    }
    std::vector<RunningApplication> unique;
    for (auto& app : found)
        if (std::none_of(unique.begin(), unique.end(), [&](auto& u) { return u.pid == app.pid; }))
            unique.push_back(app);
    return unique;
}

std::optional<SystemPlayerProvider::Seen> SystemPlayerProvider::pausedBrowserPlayer()
{
    const auto now = services_.clock->now();
    {
        std::lock_guard lock(lock_);
        // Limits how often the browsers are scripted, as each title read can block for seconds.
        // After a scan at 10.0 a call at 12.0 returns at once, and one at 14.0 scans again. The
        // time is stored before scanning, so a fruitless scan also starts the interval.
        if (lastIdleScan_ && now - *lastIdleScan_ < idleScanInterval) return std::nullopt;
        lastIdleScan_ = now;
    }
    for (const auto& app : services_.workspace->runningApplications()) {
        if (app.isTerminated || !app.bundleIdentifier) continue;
        auto browser = ScriptableBrowser::forBundleIdentifier(*app.bundleIdentifier);
        if (!browser) continue;
        // The first browser in workspace order with a music tab wins, and the rest are not asked.
        auto title = browser->streamingTabTitle(*services_.runner);
        if (!title) continue;
        auto parts = MediaTitleParser::split(*title);
        mediaLog(LogLevel::debug,
                 "Recovered paused player from " + browser->applicationName + ": \"" + parts.title + "\"");
        return Seen{app, parts.title, parts.artist};
    }
    return std::nullopt;
}

// Goes from the most specific source to the least: the music tab, the browser's front tab, the
// focused window, then the first window with a title. Applications that are not known browsers
// start at the windows, which can be read only once accessibility access is granted.
std::optional<std::string> SystemPlayerProvider::windowTitle(const RunningApplication& app)
{
    if (app.bundleIdentifier) {
        if (auto browser = ScriptableBrowser::forBundleIdentifier(*app.bundleIdentifier)) {
            if (auto title = browser->streamingTabTitle(*services_.runner)) return title;
            if (auto title = browser->activeTabTitle(*services_.runner)) return title;
        }
    }
    if (services_.trust->isTrusted()) {
        auto& ax = *services_.ax;
        AXElement element = ax.application(app.pid);
        auto focused = ax.attribute(element, "AXFocusedWindow");
        if (auto* window = std::get_if<AXElement>(&focused)) {
            if (auto title = ax.stringAttribute(*window, "AXTitle"); title && !title->empty()) return title;
        }
        auto windows = ax.attribute(element, "AXWindows");
        if (auto* list = std::get_if<std::vector<AXElement>>(&windows)) {
            for (auto window : *list)
                if (auto title = ax.stringAttribute(window, "AXTitle"); title && !title->empty()) return title;
        }
    }
    return std::nullopt;
}

ProviderState SystemPlayerProvider::state(const RunningApplication& app, const std::string& title,
                                          const std::string& artist, bool playing)
{
    ProviderState state;
    if (auto timeline = bridge_.timeline(app.pid)) {
        state.elapsed = timeline->elapsed;
        state.duration = timeline->duration;
    }
    std::optional<double> playerLevel;
    if (auto player = ScriptablePlayerVolume::forBundleIdentifier(app.bundleIdentifier.value_or("")))
        playerLevel = player->read(*services_.runner);
    // The scope goes with the level so that the caller knows whose volume it is. An unreadable
    // player volume falls back to the system's.
    if (playerLevel) {
        state.volume = playerLevel;
        state.volumeScope = VolumeScope::player;
    } else {
        state.volume = services_.systemVolume->read();
        state.volumeScope = VolumeScope::system;
    }
    // The process identifier keeps equal titles in two applications apart. With process 412 and no
    // title the identifier is "412|", while the title shown is the application's name.
    state.trackID = std::to_string(app.pid) + "|" + title;
    state.title = title.empty() ? app.localizedName.value_or("Playing") : title;
    state.artist = artist;
    state.isPlaying = playing;
    return state;
}

std::optional<ProviderState> SystemPlayerProvider::fetchState()
{
    if (!services_.switches->enableSystemPlayer) return std::nullopt;
    auto found = candidates();
    if (found.empty()) {
        std::optional<Seen> seen;
        {
            std::lock_guard lock(lock_);
            seen = lastSeen_;
        }
        // An assertion disappears on pause, so a player that still runs is reported as paused with
        // its remembered title, without asking it again.
        if (seen && isRunningNow(seen->app)) {
            std::lock_guard lock(lock_);
            detectedApp_ = seen->app;
        } else {
            {
                std::lock_guard lock(lock_);
                lastSeen_.reset();
            }
            // Must be called without lock_ held, because it takes the same non-recursive mutex.
            seen = pausedBrowserPlayer();
            std::lock_guard lock(lock_);
            if (!seen) {
                detectedApp_.reset();
                return std::nullopt;
            }
            lastSeen_ = seen;
            detectedApp_ = seen->app;
        }
        return state(seen->app, seen->title, seen->artist, false);
    }

    const auto front = services_.workspace->frontmostApplication();
    std::optional<Seen> previous;
    {
        std::lock_guard lock(lock_);
        previous = lastSeen_;
    }
    // The frontmost candidate is preferred, then the previous one, then the lowest process
    // identifier, so the choice doesn't depend on list order. With candidates 300, 120 and 210,
    // none in front and 210 seen before, 210 stays chosen; with nothing seen before it is 120.
    auto chosen = std::find_if(found.begin(), found.end(), [&](auto& app) { return front && app.pid == front->pid; });
    if (chosen == found.end() && previous)
        chosen = std::find_if(found.begin(), found.end(), [&](auto& app) { return app.pid == previous->app.pid; });
    if (chosen == found.end())
        chosen = std::min_element(found.begin(), found.end(), [](auto& a, auto& b) { return a.pid < b.pid; });
    const auto app = *chosen;
    {
        std::lock_guard lock(lock_);
        detectedApp_ = app;
    }

    MediaTitleParser::Parts parts;
    if (auto title = windowTitle(app))
        parts = MediaTitleParser::split(*title);
    else
        parts.title = app.localizedName.value_or("Playing");
    // Compares with the copy taken before lastSeen_ is overwritten. On a first sighting, a new
    // title or another process, the bridge is told to forget before state() asks it for a
    // timeline.
    if (!previous || previous->title != parts.title || previous->app.pid != app.pid) bridge_.forget(app.pid);
    {
        std::lock_guard lock(lock_);
        lastSeen_ = Seen{app, parts.title, parts.artist};
    }
    return state(app, parts.title, parts.artist, true);
}

// The on-screen control is tried first. The media key is posted if there is no target or the
// bridge reports failure, not in addition to a successful press.
void SystemPlayerProvider::press(AccessibilityPlayerBridge::Control control, MediaKeys::Key key)
{
    auto app = target();
    if (!app || !bridge_.press(control, app->pid)) services_.mediaKeys->post(key);
}

// Seeking has no media-key fallback, so without a target it does nothing.
void SystemPlayerProvider::seek(double seconds)
{
    if (auto app = target()) bridge_.seek(seconds, app->pid);
}

// Finds the player's own volume by bundle identifier, as state() does. With no target or no such
// player the system volume is set.
void SystemPlayerProvider::setVolume(double level)
{
    auto app = target();
    if (auto player = ScriptablePlayerVolume::forBundleIdentifier(app ? app->bundleIdentifier.value_or("") : ""))
        player->write(*services_.runner, level);
    else
        services_.systemVolume->write(level);
}

// Uses the application's icon as artwork, from its bundle if that has a path, otherwise by
// process. The completion is posted to the main queue even when no icon was found, so it doesn't
// run inside this call.
void SystemPlayerProvider::loadArtwork(const ProviderState&, std::function<void(ImageRef)> completion)
{
    ImageRef icon;
    if (auto app = target()) {
        if (app->bundlePath) icon = services_.workspace->iconForFile(*app->bundlePath, 256);
        if (!icon) icon = services_.workspace->iconOfApplication(app->pid);
    }
    services_.main->async([completion = std::move(completion), icon] { completion(icon); });
}

} // namespace corvalune::app
