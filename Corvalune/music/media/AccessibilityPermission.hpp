#pragma once
// The observable state of this app's Accessibility permission, re-read every 2 s, with the ways to send
// the user to where it is granted.

#include "Corvalune/music/media/AccessibilityTrust.hpp"
#include "Corvalune/music/media/TaskQueue.hpp"
#include "Corvalune/music/media/Workspace.hpp"

#include <sigc++/sigc++.h>

#include <memory>
#include <string>

namespace corvalune::app {

class AccessibilityPermission : public std::enable_shared_from_this<AccessibilityPermission> {
public:
    static constexpr double refreshInterval = 2.0;
    static constexpr const char* settingsAddress =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

    // Made on first use; its timer starts then.
    static std::shared_ptr<AccessibilityPermission> shared();
    static std::shared_ptr<AccessibilityPermission> create(std::shared_ptr<AccessibilityTrust> trust,
                                                           std::shared_ptr<Workspace> workspace,
                                                           std::shared_ptr<TaskQueue> main, std::string executablePath);

    ~AccessibilityPermission();

    // Main thread.
    bool isGranted() const { return isGranted_; }
    sigc::signal<void(bool)>& isGrantedChanged() { return isGrantedChanged_; }

    // Re-reads the permission on the calling thread; the published value changes on the main thread.
    void refresh();
    void openSystemSettings();
    // Asks the system for the permission with its prompt, then opens where it is granted.
    void request();
    void revealInFinder();
    bool isAdHocSigned() const { return isAdHocSigned(executablePath_); }

    // True unless the executable carries a team signature (no certificates means ad hoc).
    static bool isAdHocSigned(const std::string& executablePath);

private:
    AccessibilityPermission(std::shared_ptr<AccessibilityTrust> trust, std::shared_ptr<Workspace> workspace,
                            std::shared_ptr<TaskQueue> main, std::string executablePath);
    void scheduleTick();
    void observe();

    std::shared_ptr<AccessibilityTrust> trust_;
    std::shared_ptr<Workspace> workspace_;
    std::shared_ptr<TaskQueue> main_;
    std::string executablePath_;
    bool isGranted_ = false;
    sigc::signal<void(bool)> isGrantedChanged_;
    sigc::connection systemAnnounced_;
    sigc::connection appBecameActive_;
};

} // namespace corvalune::app
