/*
 * Finds a player's buttons and progress slider by walking its element tree, then operates them
 * through AXApi. timeline, press and seek share one path: check trust, get the controls from the
 * cache or a new walk, use one element, and forget the process if that element no longer responds.
 * The next call then walks again. The mutex guards the cache and the walk counter, and isn't held
 * during calls into the other application.
 */
#include "Corvalune/music/media/AccessibilityPlayerBridge.hpp"

#include "Corvalune/music/media/AppleScriptRunner.hpp"
#include "Corvalune/music/media/MediaLog.hpp"

#include <glib.h>

#include <deque>

namespace corvalune::app {

// Only a text counts. A number, an element or an unreadable value gives nullopt, so callers can't
// tell these apart from one another.
std::optional<std::string> AXApi::stringAttribute(AXElement element, const std::string& name)
{
    auto value = attribute(element, name);
    if (auto* text = std::get_if<std::string>(&value)) return *text;
    return std::nullopt;
}

std::vector<AXElement> AXApi::children(AXElement element)
{
    auto value = attribute(element, "AXChildren");
    if (auto* list = std::get_if<std::vector<AXElement>>(&value)) return *list;
    return {};
}

namespace {
// Element 0 with unreadable attributes makes a walk end after one node with no controls found, so
// callers need no special case for this interface.
class NoAX final : public AXApi {
public:
    AXElement application(pid_t) override { return 0; }
    void setMessagingTimeout(AXElement, float) override {}
    AXValue attribute(AXElement, const std::string&) override { return {}; }
    bool press(AXElement) override { return false; }
    bool setValue(AXElement, double) override { return false; }
};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }
bool beginsWith(const std::string& text, const char* part) { return text.rfind(part, 0) == 0; }

std::string lowered(const std::string& text)
{
    // Unlike a bytewise tolower, this also lowers letters outside ASCII. It returns newly
    // allocated memory, hence the copy and g_free.
    gchar* lower = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
    std::string out(lower);
    g_free(lower);
    return out;
}
} // namespace

std::shared_ptr<AXApi> AXApi::none()
{
    static const auto api = std::make_shared<NoAX>();
    return api;
}

AccessibilityPlayerBridge::AccessibilityPlayerBridge(std::shared_ptr<AXApi> api,
                                                     std::shared_ptr<AccessibilityTrust> trust,
                                                     std::shared_ptr<Clock> clock)
    : api_(std::move(api)), trust_(std::move(trust)), clock_(std::move(clock))
{}

void AccessibilityPlayerBridge::forget(pid_t pid)
{
    std::lock_guard lock(lock_);
    cache_.erase(pid);
}

int AccessibilityPlayerBridge::walks() const
{
    std::lock_guard lock(lock_);
    return walks_;
}

std::string AccessibilityPlayerBridge::controlLabel(AXElement element)
{
    // The order is a preference: the first attribute with text wins, and an empty title falls
    // through to the description and so on.
    for (const char* name : {"AXTitle", "AXDescription", "AXHelp", "AXIdentifier"})
        if (auto text = api_->stringAttribute(element, name); text && !text->empty()) return *text;
    return {};
}

std::optional<double> AccessibilityPlayerBridge::number(AXElement element, const std::string& attribute)
{
    auto value = api_->attribute(element, attribute);
    if (auto* n = std::get_if<double>(&value)) return *n;
    if (auto* text = std::get_if<std::string>(&value)) {
        // This test has to come before parseLocaleFreeNumber, which turns commas into points and
        // would read "1,234" as 1.234.
        if (text->find(',') != std::string::npos) return std::nullopt; // decimal numbers use a point here
        return parseLocaleFreeNumber(*text);
    }
    return std::nullopt;
}

AccessibilityPlayerBridge::Controls AccessibilityPlayerBridge::controls(pid_t pid)
{
    {
        std::lock_guard lock(lock_);
        auto found = cache_.find(pid);
        // Usable controls stay cached with no age limit until forget removes them. A result
        // without play/pause and slider is reused for only 15 s, which spares such an application
        // a full walk on every call yet notices controls that appear later.
        if (found != cache_.end() &&
            (found->second.usable() || clock_->now() - found->second.discoveredAt < rediscoveryInterval))
            return found->second;
    }
    // The walk runs outside the lock so that a slow application doesn't hold up callers asking
    // about others. Two threads may therefore walk the same process at once; the result stored
    // last stays.
    auto found = discover(pid);
    std::lock_guard lock(lock_);
    cache_[pid] = found;
    return found;
}

AccessibilityPlayerBridge::Controls AccessibilityPlayerBridge::discover(pid_t pid)
{
    Controls found;
    found.discoveredAt = clock_->now();
    {
        std::lock_guard lock(lock_);
        ++walks_;
    }
    AXElement app = api_->application(pid);
    api_->setMessagingTimeout(app, messagingTimeout);
    std::deque<std::pair<AXElement, int>> queue{{app, 0}};
    int visited = 0;
    // Taking from the front and adding at the back visits the tree level by level, so of two
    // matching controls the one nearer the root is kept. The node limit also ends the walk if
    // elements list each other as children.
    while (!queue.empty() && visited < maxNodes) {
        auto [element, depth] = queue.front();
        queue.pop_front();
        ++visited;
        const auto role = api_->stringAttribute(element, "AXRole").value_or("");
        if ((role == "AXSlider" || role == "AXProgressIndicator") && !found.slider) {
            const auto label = lowered(controlLabel(element));
            bool isProgress = false;
            // These words are tested first so that they overrule the ones below: "volume progress"
            // is not taken as the song's position.
            if (contains(label, "volume") || contains(label, "zoom") || contains(label, "brightness")) {
                isProgress = false;
            } else if (contains(label, "seek") || contains(label, "progress") || contains(label, "time") ||
                       contains(label, "scrub")) {
                isProgress = true;
            } else if (auto maximum = number(element, "AXMaxValue")) {
                // With no telling word in the label, the range decides, both bounds excluded: a
                // maximum of 240 is accepted, while 1, 10 or 43200 is not.
                isProgress = *maximum > 10 && *maximum < 43200;
            }
            if (isProgress) found.slider = element;
        } else if (role == "AXButton" || role == "AXPopUpButton" || role == "AXMenuButton" || role == "AXCheckBox") {
            const auto label = lowered(controlLabel(element));
            // "play" must be the whole label or be followed by a space, so "Playlist" and
            // "Playback speed" don't match. In this chain a button fills at most one slot, and a
            // slot once filled is not replaced.
            if (!found.playPause &&
                (label == "play" || label == "pause" || label == "play/pause" || beginsWith(label, "play ") ||
                 beginsWith(label, "pause ") || contains(label, "play/pause"))) {
                found.playPause = element;
            } else if (!found.next && contains(label, "next") && !contains(label, "nexte")) {
                found.next = element;
            } else if (!found.previous &&
                       (contains(label, "previous") || label == "prev" || contains(label, "go back"))) {
                found.previous = element;
            }
        }
        if (found.playPause && found.next && found.previous && found.slider) break;
        // Elements at depth maxDepth are still examined, but their children aren't queued.
        if (depth < maxDepth)
            for (auto child : api_->children(element)) queue.emplace_back(child, depth + 1);
    }
    auto flag = [](AXElement e) { return e ? "true" : "false"; };
    mediaLog(LogLevel::debug, "AX discovery for pid " + std::to_string(pid) + ": visited " + std::to_string(visited) +
                                  " nodes \u2014 playPause=" + flag(found.playPause) + " next=" + flag(found.next) +
                                  " prev=" + flag(found.previous) + " slider=" + flag(found.slider));
    return found;
}

std::optional<AccessibilityPlayerBridge::Timeline> AccessibilityPlayerBridge::timeline(pid_t pid)
{
    if (!trust_->isTrusted()) return std::nullopt;
    auto found = controls(pid);
    if (!found.slider) return std::nullopt;
    auto value = number(found.slider, "AXValue");
    auto maximum = number(found.slider, "AXMaxValue");
    // A slider that can't be read probably belongs to a window since rebuilt, so the cached
    // controls are dropped and the next call searches again.
    if (!value || !maximum) {
        forget(pid);
        return std::nullopt;
    }
    // The value may pass the maximum by up to 1 and is returned unclamped: 240.5 of 240 is
    // accepted, 241.5 is not. A maximum of 1 or less is refused, which rules out sliders that run
    // from 0 to 1. The cache is kept in either case.
    if (*maximum > 1 && *value >= 0 && *value <= *maximum + 1) return Timeline{*value, *maximum};
    return std::nullopt;
}

bool AccessibilityPlayerBridge::press(Control control, pid_t pid)
{
    if (!trust_->isTrusted()) return false;
    auto found = controls(pid);
    AXElement element = control == Control::playPause ? found.playPause
                        : control == Control::next    ? found.next
                                                      : found.previous;
    if (!element) return false;
    // A refused press isn't retried here. The caller gets false, and the next call works with
    // freshly found controls.
    if (api_->press(element)) return true;
    forget(pid);
    return false;
}

bool AccessibilityPlayerBridge::seek(double seconds, pid_t pid)
{
    if (!trust_->isTrusted()) return false;
    auto found = controls(pid);
    if (!found.slider) return false;
    // The seconds go to the slider unscaled and unclamped, on the same footing as timeline, which
    // reports the slider's value and maximum as elapsed time and duration.
    if (api_->setValue(found.slider, seconds)) return true;
    forget(pid);
    return false;
}

} // namespace corvalune::app
