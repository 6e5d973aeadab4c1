#include "Corvalune/phones/RemoteAccess.hpp"

#include "Corvalune/base/MainQueue.hpp"
#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/terminal/TermClient.hpp"
#include "platform/Log.hpp"

#include <glibmm/main.h>

#include <thread>

namespace corvalune::app {

using TermProtocol::Kind;

namespace {

// Stands in for the dialog until the app installs it: a prompt nobody can see is denied.
class DenyingPrompter : public PairingPrompter {
public:
    void ask(const TermProtocol::PairPrompt&, Answer answer) override { answer(false, {}); }
    void showMismatch() override {}
};

std::shared_ptr<PairingPrompter>& installedPrompter()
{
    static auto* prompter = new std::shared_ptr<PairingPrompter>();
    return *prompter;
}

// Forwards to whatever prompter is installed when the question comes.
class SharedPrompter : public PairingPrompter {
public:
    void ask(const TermProtocol::PairPrompt& prompt, Answer answer) override
    {
        target().ask(prompt, std::move(answer));
    }
    void showMismatch() override { target().showMismatch(); }

private:
    PairingPrompter& target()
    {
        static DenyingPrompter denying;
        auto& installed = installedPrompter();
        return installed ? *installed : static_cast<PairingPrompter&>(denying);
    }
};

} // namespace

RemoteAccess& RemoteAccess::shared()
{
    static auto* instance = new std::shared_ptr<RemoteAccess>([] {
        Collaborators c;
        c.link = TermClient::shared().shared_from_this();
        c.preferences = &TerminalPreferences::shared();
        c.center = &NotificationCenter::defaultCenter();
        c.prompter = std::make_shared<SharedPrompter>();
        c.whenIdle = [](std::function<void()> work) { Glib::signal_idle().connect_once(std::move(work)); };
        c.inBackground = [](std::function<bool()> connect, std::function<void(bool)> done) {
            auto main = MainQueue::main();
            std::thread([connect = std::move(connect), done = std::move(done), main] {
                bool ok = connect();
                main->post([done, ok] { done(ok); });
            }).detach();
        };
        c.now = [] { return Clock::now(); };
        return make(std::move(c));
    }());
    return **instance;
}

void RemoteAccess::setSharedPrompter(std::shared_ptr<PairingPrompter> prompter)
{
    installedPrompter() = std::move(prompter);
}

std::shared_ptr<RemoteAccess> RemoteAccess::make(Collaborators collaborators)
{
    auto remote = std::shared_ptr<RemoteAccess>(new RemoteAccess(std::move(collaborators)));
    remote->install();
    return remote;
}

RemoteAccess::RemoteAccess(Collaborators collaborators) : c_(std::move(collaborators))
{
    if (!c_.now) c_.now = [] { return Clock::now(); };
    if (!c_.prompter) c_.prompter = std::make_shared<DenyingPrompter>();
}

RemoteAccess::~RemoteAccess()
{
    observer_.disconnect();
    frames_.disconnect();
    connects_.disconnect();
    disconnects_.disconnect();
}

// Done once the controller is owned, so the handlers can hold it weakly.
void RemoteAccess::install()
{
    std::weak_ptr<RemoteAccess> weak = weak_from_this();
    frames_ = c_.link->subscribe({Kind::pairPrompt, Kind::remoteStatus}, [weak](const Frame& frame) {
        if (auto self = weak.lock()) self->handle(frame);
    });
    // What the daemon last said died with it.
    disconnects_ = c_.link->onDisconnect([weak] {
        if (auto self = weak.lock()) self->status = std::nullopt;
    });
}

void RemoteAccess::start()
{
    std::weak_ptr<RemoteAccess> weak = weak_from_this();
    connects_ = c_.link->onConnect([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->lastSent_.reset();
        self->sendConfig();
    });
    observer_ = c_.center->observe(Preferences::didChangeNotification, [weak] {
        if (auto self = weak.lock()) self->settingsChanged();
    });
    if (c_.preferences->phoneAccess.get()) {
        // At launch the daemon is started right away, before the tabs are restored: the restore waits for
        // this start and finds its daemon. Nothing here waits for it.
        const bool anywhere = c_.preferences->phoneAnywhere.get();
        lastAttempt_ = Attempt{true, anywhere, c_.now(), false};
        connecting_ = true;
        const auto connecting = c_.link->connectAsync(true, [weak, anywhere](bool ok) {
            if (auto self = weak.lock()) self->attemptEnded(true, anywhere, ok);
        });
        if (connecting != DaemonLink::Connecting::pending)
            attemptEnded(true, anywhere, connecting == DaemonLink::Connecting::connected);
    }
}

void RemoteAccess::attemptEnded(bool access, bool anywhere, bool ok)
{
    connecting_ = false;
    if (lastAttempt_) {
        lastAttempt_->failed = !ok;
        lastAttempt_->at = c_.now();
    }
    // The settings moved on while it ran: look again.
    if (c_.preferences->phoneAccess.get() != access || c_.preferences->phoneAnywhere.get() != anywhere)
        settingsChanged();
}

TermProtocol::RemoteConfig RemoteAccess::desiredConfig() const
{
    const bool access = c_.preferences->phoneAccess.get();
    TermProtocol::RemoteConfig config;
    config.enabled = access;
    config.pairing = access && pairingWanted_;
    config.anywhere = access && c_.preferences->phoneAnywhere.get();
    return config;
}

// Every change of any setting lands here, many per second while a slider is dragged; they are handled
// once, when the burst is over.
void RemoteAccess::settingsChanged()
{
    if (idleScheduled_) return;
    idleScheduled_ = true;
    std::weak_ptr<RemoteAccess> weak = weak_from_this();
    c_.whenIdle([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->idleScheduled_ = false;
        self->applySettings();
    });
}

void RemoteAccess::applySettings()
{
    if (c_.preferences->phoneAccess.get()) {
        if (c_.link->isConnected())
            sendConfig();
        else
            connectInBackground();
        return;
    }
    // Turned off: the next time it is turned on is a new start, whatever failed before.
    lastAttempt_.reset();
    sendConfig();
    if (!c_.link->isConnected()) status = std::nullopt;
}

// Starting the daemon can take seconds, so it never runs on the main loop from here, and an attempt that
// failed is not repeated on every keystroke: only when the phone settings changed or a while later.
void RemoteAccess::connectInBackground()
{
    if (connecting_) return;
    const bool access = c_.preferences->phoneAccess.get();
    const bool anywhere = c_.preferences->phoneAnywhere.get();
    const auto now = c_.now();
    if (lastAttempt_ && lastAttempt_->failed && lastAttempt_->phoneAccess == access &&
        lastAttempt_->phoneAnywhere == anywhere && now - lastAttempt_->at < retryAfterFailure)
        return;
    connecting_ = true;
    lastAttempt_ = Attempt{access, anywhere, now, false};
    std::weak_ptr<RemoteAccess> weak = weak_from_this();
    std::shared_ptr<DaemonLink> link = c_.link;
    c_.inBackground([link] { return link->connect(true); },
                    [weak, access, anywhere](bool ok) {
                        if (auto self = weak.lock()) self->attemptEnded(access, anywhere, ok);
                    });
}

void RemoteAccess::sendConfig()
{
    if (!c_.link->isConnected()) return;
    auto config = desiredConfig();
    if (lastSent_ && *lastSent_ == config) return;
    lastSent_ = config;
    c_.link->send(TermProtocol::makeFrame(Kind::remoteConfig, TermProtocol::noSession, config));
}

void RemoteAccess::handle(const Frame& frame)
{
    if (frame.kind == Kind::remoteStatus) {
        handleStatus(frame);
    } else if (frame.kind == Kind::pairPrompt) {
        // A prompt that does not decode gets no answer; the daemon ends it by its own time-out.
        if (auto prompt = TermProtocol::decode<TermProtocol::PairPrompt>(frame.payload)) ask(*prompt);
    }
}

void RemoteAccess::handleStatus(const Frame& frame)
{
    status = TermProtocol::decode<TermProtocol::RemoteStatus>(frame.payload);
    const auto& now = status.get();
    if (now && now->pairingSecondsLeft) {
        pairingSeenOpen_ = true;
        return;
    }
    // The pairing window we asked for has been open and is closed now: the wish is over.
    if (pairingWanted_ && pairingSeenOpen_) {
        pairingWanted_ = false;
        sendConfig();
    }
}

void RemoteAccess::ask(const TermProtocol::PairPrompt& prompt)
{
    if (!pairingWanted_) {
        c_.link->send(TermProtocol::makeFrame(Kind::pairDecision, TermProtocol::noSession,
                                              TermProtocol::PairDecision{prompt.requestId, false}));
        return;
    }
    std::weak_ptr<RemoteAccess> weak = weak_from_this();
    const Uuid requestId = prompt.requestId;
    const std::string expected = prompt.code;
    c_.prompter->ask(prompt, [weak, requestId, expected](bool pressedPair, const std::string& typed) {
        auto self = weak.lock();
        if (!self) return;
        const bool match = TermProtocol::pairingCodeMatches(typed, expected);
        const bool allow = pressedPair && match;
        self->c_.link->send(TermProtocol::makeFrame(Kind::pairDecision, TermProtocol::noSession,
                                                    TermProtocol::PairDecision{requestId, allow}));
        Log::info(allow ? "Phone pairing allowed" : "Phone pairing denied");
        if (pressedPair && !match) self->c_.prompter->showMismatch();
    });
}

void RemoteAccess::revoke(const Uuid& phoneId)
{
    c_.link->send(TermProtocol::makeFrame(Kind::revoke, TermProtocol::noSession, TermProtocol::Revoke{phoneId}));
}

void RemoteAccess::startPairing()
{
    pairingWanted_ = true;
    pairingSeenOpen_ = false;
    sendConfig();
}

void RemoteAccess::stopPairing()
{
    pairingWanted_ = false;
    sendConfig();
}

void RemoteAccess::signOutTailnet() { c_.link->send(Frame(Kind::tailnetSignOut, TermProtocol::noSession)); }

} // namespace corvalune::app
