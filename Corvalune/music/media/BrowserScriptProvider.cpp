/*
 * Reads and drives a player in a browser tab by sending JavaScript to it through AppleScript.
 * fetchState() asks the running browsers in turn for their status, remembers the first that
 * answers, and decodes its JSON into a ProviderState. Commands build a small script and evaluate()
 * sends it to that remembered browser, so they do nothing until a fetch has found one. lock_
 * covers the remembered browser, the wanted volume and the segment tracker, and is not held while
 * scripts run.
 */
#include "Corvalune/music/media/BrowserScriptProvider.hpp"

#include "protocol/Json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace corvalune::app {

namespace {

// Declares `m` for the scripts below, preferring a video over an audio element. It is null when
// the page has neither, so each script tests it before use.
std::string mediaElement() { return "var m = document.querySelector('video') || document.querySelector('audio'); "; }

// Makes a JavaScript string literal: it's becomes 'it\'s'. Only single quotes are escaped; the
// double quotes inside attribute selectors pass through unchanged.
std::string singleQuoted(const std::string& text)
{
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "\\'";
        else
            out += c;
    }
    return out + "'";
}

} // namespace

const std::string& BrowserScriptProvider::statusScript()
{
    // The included text is the initializer itself, so it must be a string expression without a
    // closing semicolon.
    static const std::string script =
#include "Corvalune/music/media/StatusScript.inc"
        ;
    return script;
}

// Order matters in the selector lists: clickScript() clicks the first selector that matches and
// stops there.
const std::vector<std::string>& BrowserScriptProvider::playPauseSelectors()
{
    static const std::vector<std::string> list = {"#play-pause-button", ".ytp-play-button",
                                                  "[data-testid=\"control-button-playpause\"]", ".playControl",
                                                  ".web-chrome-playback-controls__playback-btn"};
    return list;
}

const std::vector<std::string>& BrowserScriptProvider::nextSelectors()
{
    static const std::vector<std::string> list = {
        ".next-button", ".ytp-next-button", "[data-testid=\"control-button-skip-forward\"]", ".skipControl__next"};
    return list;
}

const std::vector<std::string>& BrowserScriptProvider::previousSelectors()
{
    static const std::vector<std::string> list = {
        ".previous-button", ".ytp-prev-button", "[data-testid=\"control-button-skip-back\"]", ".skipControl__previous"};
    return list;
}

// The script answers 'clicked', 'media' or 'none'. With the fallback, a page without a known
// button has its media element toggled directly: played if paused, paused if playing.
std::string BrowserScriptProvider::clickScript(const std::vector<std::string>& selectors, bool fallbackToMediaElement)
{
    std::string list;
    for (const auto& selector : selectors) {
        if (!list.empty()) list += ',';
        list += singleQuoted(selector);
    }
    std::string script = "(function () { var selectors = [" + list +
                         "]; "
                         "for (var i = 0; i < selectors.length; i++) { var e = document.querySelector(selectors[i]); "
                         "if (e) { e.click(); return 'clicked'; } } ";
    if (fallbackToMediaElement)
        script += mediaElement() + "if (m) { if (m.paused) { m.play(); } else { m.pause(); } return 'media'; } ";
    return script + "return 'none'; })();";
}

std::string BrowserScriptProvider::seekScript(double seconds)
{
    return "(function () { " + mediaElement() +
           "if (!m) { return 'none'; } m.currentTime = " + fixedDecimals(seconds, 2) + "; return 'ok'; })();";
}

// Unmutes first, since a muted element would stay silent at any level. The level must already be
// within 0 to 1, because a media element throws on a volume outside that range; setVolume() clamps
// it.
std::string BrowserScriptProvider::volumeScript(double level)
{
    return "(function () { " + mediaElement() +
           "if (!m) { return 'none'; } m.muted = false; m.volume = " + fixedDecimals(level, 3) + "; return 'ok'; })();";
}

// Strict about what it accepts: text that is not a JSON object, or a required field that is
// missing or of the wrong type, rejects the whole answer. Whole numbers pass as positions and
// durations, so 12 is read as 12.0.
std::optional<BrowserScriptProvider::Payload> BrowserScriptProvider::Payload::decode(const std::string& text)
{
    auto json = corvalune::json::parse(text).value_or(nlohmann::json::value_t::discarded);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto string = [&](const char* key) -> const nlohmann::json* {
        auto found = json.find(key);
        return found != json.end() && found->is_string() ? &*found : nullptr;
    };
    auto number = [&](const char* key) -> const nlohmann::json* {
        auto found = json.find(key);
        return found != json.end() && found->is_number() ? &*found : nullptr;
    };
    auto playing = json.find("playing");
    if (!string("title") || !string("artist") || !string("album") || !number("position") || !number("duration") ||
        playing == json.end() || !playing->is_boolean())
        return std::nullopt;
    // The required keys are known to exist from here on, so indexing with [] cannot insert new
    // ones.
    Payload payload;
    payload.title = json["title"].get<std::string>();
    payload.artist = json["artist"].get<std::string>();
    payload.album = json["album"].get<std::string>();
    payload.position = json["position"].get<double>();
    payload.duration = json["duration"].get<double>();
    payload.playing = playing->get<bool>();
    for (auto [key, into] : {std::pair{"artwork", &payload.artwork}}) {
        auto found = json.find(key);
        // An optional field may be absent or null; a value of another type still rejects the
        // answer.
        if (found == json.end() || found->is_null()) continue;
        if (!found->is_string()) return std::nullopt;
        *into = found->get<std::string>();
    }
    if (auto found = json.find("volume"); found != json.end() && !found->is_null()) {
        if (!found->is_number()) return std::nullopt;
        payload.volume = found->get<double>();
    }
    return payload;
}

BrowserScriptProvider::BrowserScriptProvider(MediaSwitchesRef switches, std::shared_ptr<AppleScriptRunner> runner,
                                             std::shared_ptr<Workspace> workspace, ArtworkFetcher artwork)
    : MediaProvider(std::move(workspace)), switches_(std::move(switches)), runner_(std::move(runner)),
      artwork_(std::move(artwork))
{}

// Hands out a copy, so callers can run a script on it without holding the lock.
std::optional<ScriptableBrowser> BrowserScriptProvider::browser() const
{
    std::lock_guard lock(lock_);
    return browser_;
}

MediaSource BrowserScriptProvider::source() const
{
    auto current = browser();
    if (!current) return MediaSource::browserTab("com.google.Chrome", "Browser");
    return MediaSource::browserTab(current->bundleIdentifier, current->applicationName);
}

bool BrowserScriptProvider::canControl() const { return browser().has_value(); }

void BrowserScriptProvider::evaluate(const std::string& javaScript) const
{
    if (auto current = browser()) current->evaluateInStreamingTabAsync(*runner_, javaScript);
}

void BrowserScriptProvider::setVolume(double level)
{
    level = std::clamp(level, 0.0, 1.0);
    {
        // The lock ends before evaluate(), which takes the same non-recursive mutex through
        // browser() and would deadlock.
        std::lock_guard lock(lock_);
        desiredVolume_ = level;
    }
    evaluate(volumeScript(level));
}

std::optional<ProviderState> BrowserScriptProvider::fetchState()
{
    if (!switches_->enableBrowserScripting) return std::nullopt;
    auto browsers = ScriptableBrowser::runningBrowsers(*workspace_);
    auto last = browser();
    // The browser that answered last time is tried first, so the source does not jump when two
    // browsers have something to report. With Chrome, Brave, Vivaldi and Vivaldi last, the order
    // becomes Vivaldi, Brave, Chrome.
    if (last) {
        auto found = std::find_if(browsers.begin(), browsers.end(), [&](const ScriptableBrowser& b) {
            return b.bundleIdentifier == last->bundleIdentifier;
        });
        if (found != browsers.end()) std::iter_swap(browsers.begin(), found);
    }
    auto setBrowser = [&](std::optional<ScriptableBrowser> value) {
        std::lock_guard lock(lock_);
        browser_ = std::move(value);
    };
    if (browsers.empty()) {
        setBrowser(std::nullopt);
        return std::nullopt;
    }

    // A script that failed does not prove that the tab is gone, so a failure is kept apart from an
    // empty answer.
    bool failed = false;
    std::optional<std::string> answer;
    for (const auto& candidate : browsers) {
        auto result = runner_->run(candidate.streamingTabScript(candidate.evaluationClause(statusScript())), {}, 5.0);
        if (!result.ok()) {
            failed = true;
            continue;
        }
        if (result.output->empty()) continue;
        // Remembered before the answer is decoded, so commands reach this browser even if its
        // payload is then rejected.
        setBrowser(candidate);
        answer = result.output;
        break;
    }
    if (!answer) {
        // The remembered browser is dropped only when every candidate ran its script and had
        // nothing to report. After any failure it stays, and commands keep their target.
        if (!failed) setBrowser(std::nullopt);
        return std::nullopt;
    }
    auto payload = Payload::decode(*answer);
    // A payload without a title gives no state, but the browser stays remembered.
    if (!payload || payload->title.empty()) return std::nullopt;

    ProviderState state;
    // The page gives no id here, so two tracks with the same title, artist and album count as one.
    state.trackID = payload->title + "|" + payload->artist + "|" + payload->album;
    state.title = payload->title;
    state.artist = payload->artist;
    state.album = payload->album;
    state.isPlaying = payload->playing;
    state.volumeScope = VolumeScope::player;
    if (payload->volume) state.volume = std::clamp(*payload->volume, 0.0, 1.0);
    // The page chooses the address: only web addresses are fetched.
    if (payload->artwork && isWebAddress(*payload->artwork)) state.artworkURL = payload->artwork;

    std::optional<double> restore;
    {
        std::lock_guard lock(lock_);
        auto corrected =
            segments_.correct(state.trackID, std::max(0.0, payload->position), std::max(0.0, payload->duration));
        state.elapsed = corrected.elapsed;
        state.duration = corrected.duration;
        // The wanted volume is checked once per track. The track is marked even if nothing needs
        // sending, so a later change made on the page during that track is left alone. With 0.3
        // wanted and 1.0 reported, the gap of 0.7 exceeds 0.02 and 0.3 is sent again; a report of
        // 0.31 is accepted.
        if (desiredVolume_ && volumeAppliedForTrack_ != state.trackID) {
            volumeAppliedForTrack_ = state.trackID;
            if (state.volume && std::fabs(*state.volume - *desiredVolume_) > 0.02) restore = desiredVolume_;
        }
    }
    // Sent after the lock is released, as in setVolume(). The state then carries the restored
    // level instead of the one just read, which is about to be replaced.
    if (restore) {
        evaluate(volumeScript(*restore));
        state.volume = restore;
    }
    return state;
}

void BrowserScriptProvider::loadArtwork(const ProviderState& state, std::function<void(ImageRef)> completion)
{
    // Completes immediately with an empty image if the state has no address or no fetcher was
    // given.
    if (!state.artworkURL || !artwork_) return completion({});
    artwork_(*state.artworkURL, std::move(completion));
}

} // namespace corvalune::app
