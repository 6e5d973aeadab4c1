// The tab model's views: making a tab's view and wiring its reports, feeding it the tab's output, and
// applying the terminal settings to every view.
#include "Corvalune/terminal/TerminalSessions.hpp"

#include "protocol/Records.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

namespace corvalune::app {

using TermProtocol::Kind;

namespace {

// The shortest text that reads back as the same number, always with a fraction ("12.0", "12.5").
std::string shortestDecimal(double value)
{
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, result.ptr);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
    return text;
}

std::string trimmed(const std::string& text)
{
    auto isSpace = [](unsigned char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    std::size_t start = 0, end = text.size();
    while (start < end && isSpace(text[start])) ++start;
    while (end > start && isSpace(text[end - 1])) --end;
    return text.substr(start, end - start);
}

TerminalTheme::RGB colour(const std::string& text)
{
    return TerminalTheme::rgb(text).value_or(TerminalTheme::RGB{255, 255, 255});
}

} // namespace

std::shared_ptr<TerminalSession> TerminalSessions::makeSession(const Uuid& id)
{
    TerminalViewOptions options;
    options.font = preferences.font();
    options.cursorStyle = cursorStyle();
    options.scrollback = TerminalPreferences::scrollbackLines(preferences.scrollback.get());
    auto view = c_.makeView(options);
    auto tab = std::make_shared<TerminalSession>(id, view, c_.home);
    tab->created = c_.now();

    // The sink runs on the client's read thread: it holds only the flag, never the view or the model.
    std::weak_ptr<TerminalSessions> weak = weak_from_this();
    auto flag = tab->outputFlag;
    auto main = c_.main;
    c_.client->setSink(id, [flag, main, weak, id](ByteView bytes) {
        if (flag->append(bytes)) {
            main->post([weak, id] {
                if (auto self = weak.lock()) self->drainOutput(id);
            });
        }
    });

    std::weak_ptr<TerminalSession> weakTab = tab;
    auto client = c_.client;
    // A paste may exceed what one frame carries: it goes as pieces of at most 1 MiB, in order.
    view->onInput = [client, id, weak, weakTab](const Bytes& bytes) {
        if (auto tab = weakTab.lock(); tab && tab->awaitsDaemon) {
            tab->heldInput.insert(tab->heldInput.end(), bytes.begin(), bytes.end());
            return;
        }
        if (TermProtocol::isTyped(ByteView(bytes))) {
            if (auto self = weak.lock()) self->keyTyped(id);
        }
        for (const auto& frame : Frame::chunked(Kind::input, id, ByteView(bytes))) client->send(frame);
    };
    view->onResize = [client, id](TermProtocol::Size size) {
        client->send(TermProtocol::makeFrame(Kind::resize, id, size));
    };
    view->onTitle = [weakTab](const std::string& text) {
        if (auto tab = weakTab.lock()) tab->title = trimmed(text);
    };
    view->onDirectory = [weakTab](const std::optional<std::string>& folder) {
        if (auto tab = weakTab.lock()) tab->directory = folder;
    };
    view->onCaughtUp = [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        auto tab = self->session(id);
        if (!tab || !tab->waitsForView) return;
        tab->waitsForView = false;
        self->postDrain(id);
    };
    view->onBell = [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        auto tab = self->session(id);
        auto now = self->current();
        if (!tab || (now && now->id == id)) return;
        tab->hasUnseenOutput = true;
        self->publishStatus();
    };
    view->onEngage = [weak, id] {
        auto self = weak.lock();
        if (!self) return;
        self->c_.focus->isEngaged = true;
        self->claimSize(id);
    };
    apply(*view);
    return tab;
}

// The main-thread half of a tab's output: one slice per turn, and no more than the view takes now, so a flood
// never holds the loop for long. A view still working through its last slice is fed again once it reports
// (onCaughtUp); meanwhile other tabs' output, a typed key's echo among it, goes straight to their views.
void TerminalSessions::drainOutput(const Uuid& id)
{
    auto tab = session(id);
    if (!tab) return;
    const std::size_t room = tab->view->room();
    tab->outputFlag->setShown(room == std::numeric_limits<std::size_t>::max() && currentID.get() == id);
    if (room == 0) {
        tab->waitsForView = true;
        return;
    }
    tab->waitsForView = false;
    auto slice = tab->outputFlag->take(std::min(room, c_.outputSlice));
    if (!slice.bytes.empty()) tab->view->feed(ByteView(slice.bytes));
    tookOutput(*tab, slice.bytes.size());
    if (slice.more) {
        if (tab->view->room() == 0) {
            tab->waitsForView = true;
        } else {
            postDrain(id);
        }
    }
    noteOutput(id);
}

void TerminalSessions::tookOutput(TerminalSession& tab, std::size_t bytes)
{
    tab.untold += bytes;
    if (tab.untold < c_.takenStep) return;
    c_.client->send(
        TermProtocol::makeFrame(Kind::taken, tab.id, TermProtocol::Taken{static_cast<std::int64_t>(tab.untold)}));
    tab.untold = 0;
}

// The daemon holds another tab's flood to what its view took while keys are typed, but what the socket holds
// of it from before the key still comes first: the read thread takes it in past the tab's cap instead of
// waiting there, so it reaches the echo behind it.
void TerminalSessions::keyTyped(const Uuid& id)
{
    for (const auto& tab : sessions.get()) {
        if (tab->id != id) tab->outputFlag->letPast();
    }
}

void TerminalSessions::postDrain(const Uuid& id)
{
    std::weak_ptr<TerminalSessions> weak = weak_from_this();
    c_.main->post([weak, id] {
        if (auto self = weak.lock()) self->drainOutput(id);
    });
}

CursorStyle TerminalSessions::cursorStyle() const
{
    bool blink = preferences.cursorBlink.get();
    switch (preferences.cursorShape.get()) {
    case TerminalPreferences::CursorShape::bar: return blink ? CursorStyle::blinkBar : CursorStyle::steadyBar;
    case TerminalPreferences::CursorShape::underline:
        return blink ? CursorStyle::blinkUnderline : CursorStyle::steadyUnderline;
    case TerminalPreferences::CursorShape::block: break;
    }
    return blink ? CursorStyle::blinkBlock : CursorStyle::steadyBlock;
}

std::string TerminalSessions::signature() const
{
    return preferences.fontName.get() + "|" + shortestDecimal(preferences.fontSize.get()) + "|" +
           preferences.themeID.get() + "|" + std::string(TerminalPreferences::rawValue(preferences.cursorShape.get())) +
           "|" + (preferences.cursorBlink.get() ? "true" : "false") + "|" +
           std::to_string(preferences.scrollback.get()) + "|" + (preferences.optionAsMeta.get() ? "true" : "false");
}

TerminalViewSettings TerminalSessions::viewSettings() const
{
    const auto& theme = TerminalTheme::named(preferences.themeID.get());
    TerminalViewSettings settings;
    settings.font = preferences.font();
    settings.background = colour(theme.background);
    settings.foreground = colour(theme.foreground);
    settings.cursor = colour(theme.cursor);
    settings.selection = colour(theme.selection);
    for (std::size_t i = 0; i < settings.palette.size(); ++i)
        settings.palette[i] = i < theme.ansi.size() ? colour(theme.ansi[i]) : TerminalTheme::RGB{255, 255, 255};
    settings.optionAsMeta = preferences.optionAsMeta.get();
    settings.cursorStyle = cursorStyle();
    settings.scrollback = TerminalPreferences::scrollbackLines(preferences.scrollback.get());
    return settings;
}

void TerminalSessions::apply(TerminalView& view)
{
    view.apply(viewSettings());
    appliedSignature_ = signature();
}

void TerminalSessions::settingsChanged()
{
    auto next = signature();
    if (next == appliedSignature_) return;
    appliedSignature_ = next;
    auto list = sessions.get();
    for (const auto& tab : list) apply(*tab->view);
}

} // namespace corvalune::app
