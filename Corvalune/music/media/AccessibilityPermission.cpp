/*
 * Keeps a published copy of the Accessibility answer up to date and opens the places where the
 * user can change it. The timer, the trust's own signal and the app becoming active all lead to
 * refresh, which reads the answer at once and hands it to the main queue. Only there is the stored
 * value compared, replaced and announced.
 */
#include "Corvalune/music/media/AccessibilityPermission.hpp"

#include "Corvalune/base/NotificationCenter.hpp"
#include "Corvalune/music/media/MediaLog.hpp"

#include <unistd.h>

namespace corvalune::app {

std::shared_ptr<AccessibilityPermission> AccessibilityPermission::shared()
{
    static const auto permission =
        create(AccessibilityTrust::untrusted(), Workspace::desktop(), TaskQueue::main(), "/proc/self/exe");
    return permission;
}

std::shared_ptr<AccessibilityPermission> AccessibilityPermission::create(std::shared_ptr<AccessibilityTrust> trust,
                                                                         std::shared_ptr<Workspace> workspace,
                                                                         std::shared_ptr<TaskQueue> main,
                                                                         std::string executablePath)
{
    auto permission = std::shared_ptr<AccessibilityPermission>(new AccessibilityPermission(
        std::move(trust), std::move(workspace), std::move(main), std::move(executablePath)));
    // Both calls use weak_from_this, which yields an empty pointer until a shared_ptr owns the
    // object, so they can't move into the constructor.
    permission->observe();
    permission->scheduleTick();
    return permission;
}

// Besides the timer, a change the system announces and the app becoming active are seen at once.
void AccessibilityPermission::observe()
{
    auto refreshWeakly = [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->refresh();
    };
    systemAnnounced_ = trust_->changed().connect(refreshWeakly);
    appBecameActive_ = NotificationCenter::defaultCenter().observe(corvaluneAppDidBecomeActive, refreshWeakly);
}

AccessibilityPermission::AccessibilityPermission(std::shared_ptr<AccessibilityTrust> trust,
                                                 std::shared_ptr<Workspace> workspace, std::shared_ptr<TaskQueue> main,
                                                 std::string executablePath)
    : trust_(std::move(trust)), workspace_(std::move(workspace)), main_(std::move(main)),
      executablePath_(std::move(executablePath)), isGranted_(trust_->isTrusted())
{}

AccessibilityPermission::~AccessibilityPermission()
{
    systemAnnounced_.disconnect();
    appBecameActive_.disconnect();
}

void AccessibilityPermission::scheduleTick()
{
    // One tick is queued at a time and each queues the next. The weak pointer means the timer
    // doesn't keep the object alive: the first tick after its destruction returns and the chain
    // ends.
    main_->asyncAfter(refreshInterval, [weak = weak_from_this()] {
        auto self = weak.lock();
        if (!self) return;
        self->refresh();
        self->scheduleTick();
    });
}

void AccessibilityPermission::refresh()
{
    const bool granted = trust_->isTrusted();
    // Comparing inside the queued task keeps isGranted_ to the main thread. It also means that two
    // refreshes that noticed the same change emit one signal, as the second finds the value
    // already stored.
    main_->async([weak = weak_from_this(), granted] {
        auto self = weak.lock();
        if (!self || self->isGranted_ == granted) return;
        self->isGranted_ = granted;
        mediaLog(LogLevel::info, std::string("Accessibility permission is now ") + (granted ? "granted" : "revoked"));
        self->isGrantedChanged_.emit(granted);
    });
}

void AccessibilityPermission::openSystemSettings() { workspace_->openURL(settingsAddress); }

void AccessibilityPermission::request()
{
    // The returned answer isn't used: the settings open either way, and a later refresh picks up a
    // grant.
    trust_->requestTrust(true);
    openSystemSettings();
}

void AccessibilityPermission::revealInFinder()
{
    char resolved[4096];
    // readlink adds no terminating zero, so the string is built from the length n. If it fails, as
    // for a path that isn't a link, the path itself is revealed.
    ssize_t n = readlink(executablePath_.c_str(), resolved, sizeof resolved - 1);
    workspace_->revealFile(n > 0 ? std::string(resolved, static_cast<std::size_t>(n)) : executablePath_);
}

} // namespace corvalune::app
