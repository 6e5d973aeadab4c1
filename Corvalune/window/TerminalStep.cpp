/*
 * Builds the onboarding page around one check box that mirrors whether the Claude Code hooks are
 * installed. A click goes through setHooks to ClaudeHooksSwitch, and show then draws the state
 * that came back, so the box ends on what was reported rather than on what was clicked. Mapping
 * the page reads the file again through refresh.
 */
#include "Corvalune/window/TerminalStep.hpp"

#include "Corvalune/phones/RemoteStyle.hpp"
#include "Corvalune/window/StepFrame.hpp"
#include "Corvalune/window/TerminalTexts.hpp"

namespace corvalune::app {

TerminalStep::TerminalStep(std::filesystem::path hooksFile)
    : file_(std::move(hooksFile)), box_("Show what Claude Code is doing")
{
    RemoteStyle::install();
    auto* items = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    box_.set_halign(Gtk::ALIGN_CENTER);
    note_ = StepFrame::note(noteText);
    items->pack_start(box_, Gtk::PACK_SHRINK);
    items->pack_start(*note_, Gtk::PACK_SHRINK);
    StepFrame::build(
        *this, "apple.terminal", "A terminal in your notch", "Your own shell, one hover away.",
        {{"cursorarrow.motionlines", std::string("Move the pointer to the notch, or press ") + TerminalTexts::hotKey +
                                         " in any app, and the terminal drops down."},
         {"plus.square.on.square", TerminalTexts::tabsLine()},
         {"sparkles", "Claude Code in a tab shows in the closed notch when it is working, done, or waiting for you."}},
        {items});
    // The box shows the file: a flip asks for the change, then the file is shown again.
    toggled_ = box_.signal_toggled().connect([this] { setHooks(box_.get_active()); });
    signal_map().connect([this] { refresh(); });
    refresh();
    show_all();
}

void TerminalStep::refresh() { show(ClaudeHooksSwitch::read(file_).installed); }

void TerminalStep::setHooks(bool on)
{
    auto state = ClaudeHooksSwitch::set(file_, on, false);
    // Replaced on every attempt, so a success clears an earlier failure; refresh leaves it as it
    // is.
    claudeError_ = state.error;
    show(state.installed);
}

void TerminalStep::show(bool installed)
{
    claudeHooks_ = installed;
    // set_active emits toggled when the value changes, which would come back through setHooks and
    // ask for another write; the block keeps a redraw from becoming a request.
    toggled_.block();
    box_.set_active(installed);
    toggled_.unblock();
    note_->set_text(claudeError_.value_or(noteText));
    RemoteStyle::setClass(*note_, "cv-red", claudeError_.has_value());
    RemoteStyle::setClass(*note_, "dim-label", !claudeError_.has_value());
}

} // namespace corvalune::app
