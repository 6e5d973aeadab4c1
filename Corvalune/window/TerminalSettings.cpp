/*
 * Builds the Terminal page section by section and ties its controls to the preferences in both
 * directions. Most controls use a binding: a function that shows the stored value, a guarded
 * handler that writes the user's choice, follow() to track changes made elsewhere, and sync() for
 * the first display. The steppers are connected by hand. The Claude Code switch reflects a file
 * instead of a preference, so it is reread after each change and, like the font list, whenever the
 * page is mapped.
 */
#include "Corvalune/window/TerminalSettings.hpp"

#include "Corvalune/phones/RemoteStyle.hpp"
#include "Corvalune/terminal/TerminalEnvironment.hpp"
#include "Corvalune/terminal/TerminalTheme.hpp"
#include "Corvalune/widgets/PageHeader.hpp"
#include "Corvalune/window/TerminalTexts.hpp"

#include <atkmm/object.h>
#include <glibmm/main.h>
#include <gtkmm/dialog.h>
#include <gtkmm/window.h>

namespace corvalune::app {

using Texts = TerminalPreferences;
namespace T = TerminalTexts;

namespace {

Gtk::Label* keysLabel(const std::string& keys)
{
    auto* label = Gtk::manage(new Gtk::Label(keys));
    label->get_style_context()->add_class("cv-mono");
    label->get_style_context()->add_class("dim-label");
    return label;
}

} // namespace

TerminalSettings::TerminalSettings(TerminalPreferences& preferences, RemoteAccess& remote, Options options)
    : preferences_(preferences), remote_(remote), options_(std::move(options))
{
    RemoteStyle::install();
    // The defaults are settled before the sections are built, as later methods use the options
    // without testing them.
    if (options_.home.empty()) options_.home = TerminalEnvironment::homeDirectory();
    if (!options_.monospacedFonts) options_.monospacedFonts = [] { return TerminalTexts::monospacedFamilies(); };
    addHeader(Gtk::manage(new PageHeader(AppPage::terminal)));
    // The calls run in the order the sections appear on the page, since each one appends to it.
    buildOpening();
    buildClaude();
    phone = Gtk::manage(new PhoneSettingsSection(preferences_, remote_, options_.phone));
    column().pack_start(*phone, Gtk::PACK_SHRINK);
    buildSize();
    buildText();
    buildKeyboard();
    buildShell();
    buildShortcuts();
    // Each time the page comes on screen.
    signal_map().connect([this] {
        refreshFonts();
        refreshClaudeHooks();
    });
    show_all();
}

// These handlers capture the page itself and are not tracked with it. The hot key sources can
// outlive the page, and a change after its end would otherwise call into a destroyed object.
TerminalSettings::~TerminalSettings()
{
    claudeChange_.disconnect();
    for (auto& connection : hotKeyChanges_) connection.disconnect();
}

void TerminalSettings::buildOpening()
{
    auto& section = addSection("Opening", T::openingFooter(options_.hasMusic));
    if (options_.hasMusic) {
        auto* picker = Gtk::manage(new Gtk::ComboBoxText);
        picker->append("player", "Now Playing");
        picker->append("terminal", "Terminal");
        // The lambdas capture the widget pointer by value, since the local variable is gone by the
        // time they run.
        auto& binding = bindings.add(
            [this, picker] { picker->set_active_id(std::string(Texts::rawValue(preferences_.hoverTarget.get()))); });
        // The guard covers this handler so that showing a stored value is not taken for a choice
        // by the user. An id other than "terminal", including none, is stored as the player.
        binding.guard(picker->signal_changed().connect([this, picker] {
            preferences_.hoverTarget =
                picker->get_active_id() == "terminal" ? Texts::HoverTarget::terminal : Texts::HoverTarget::player;
        }));
        binding.follow(preferences_.hoverTarget);
        // Needs the entries, the handler and the show function in place; without it the control
        // would stay blank until the preference next changed.
        binding.sync();
        section.addRow("Hovering over the notch opens", picker);
    }
    focusSwitch = bindings.boundSwitch(preferences_.focusOnOpen);
    section.addRow("Type straight away when the terminal opens", focusSwitch);

    hotKeySwitch = Gtk::manage(new Gtk::Switch);
    auto* hotKey = hotKeySwitch;
    // A preset other than off shows as on. The switch cannot tell presets apart: turning it on
    // stores controlSpace.
    auto& binding =
        bindings.add([this, hotKey] { hotKey->set_active(preferences_.modeHotKey.get() != Texts::HotKeyPreset::off); });
    binding.guard(hotKey->property_active().signal_changed().connect([this, hotKey] {
        preferences_.modeHotKey = hotKey->get_active() ? Texts::HotKeyPreset::controlSpace : Texts::HotKeyPreset::off;
    }));
    binding.follow(preferences_.modeHotKey);
    binding.sync();
    section.addRow(T::hotKeyLabel(options_.hasMusic), hotKey);
    // A key that does nothing must not read as one that works.
    hotKeyError = errorRow(section);
    // With the hot key off the text is empty, which hides the line: a failed binding matters only
    // while the key is wanted.
    auto showProblem = [this] {
        const bool on = preferences_.modeHotKey.get() != Texts::HotKeyPreset::off;
        showError(*hotKeyError, on ? T::hotKeyProblem(hotKeyBinding().get()) : std::string());
    };
    // The message depends on two things, the binding's outcome and the preference, so either
    // change has to update it.
    hotKeyChanges_.push_back(hotKeyBinding().changed().connect(sigc::hide(showProblem)));
    hotKeyChanges_.push_back(preferences_.modeHotKey.changed().connect(sigc::hide(showProblem)));
    showProblem();
}

// A red line under a row, shown only while it has something to say.
Gtk::Label* TerminalSettings::errorRow(FormSection& section)
{
    auto* label = Gtk::manage(new Gtk::Label);
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->get_style_context()->add_class("cv-red");
    label->get_style_context()->add_class("cv-callout");
    // Both the label and its row opt out of show_all(), or the constructor's final call would
    // reveal an empty red line. A message already set by then stays visible.
    label->set_no_show_all(true);
    section.addWidgetRow(label)->set_no_show_all(true);
    return label;
}

void TerminalSettings::showError(Gtk::Label& label, const std::string& text)
{
    label.set_text(text);
    label.set_visible(!text.empty());
    // The row follows the label: left visible it would keep an empty strip, left hidden it would
    // hide the message too.
    if (auto* row = label.get_parent()) row->set_visible(!text.empty());
}

// No binding here, because the truth is in the hooks file. The switch starts off and gets its real
// position when the page is first mapped.
void TerminalSettings::buildClaude()
{
    auto& section = addSection("Claude Code", T::claudeFooter(options_.hasMusic));
    claudeSwitch = Gtk::manage(new Gtk::Switch);
    section.addRow("Show what Claude Code is doing", claudeSwitch);
    claudeError = errorRow(section);
    // The switch shows what the file holds; flipping it asks for the change and then shows the file again.
    claudeChange_ = claudeSwitch->property_active().signal_changed().connect(
        [this] { setClaudeHooks(claudeSwitch->get_active()); });
}

void TerminalSettings::buildSize()
{
    auto& section = addSection("Size");
    // Each label tells the size in force, which the panel clamps to the sliders' ranges.
    const SliderRule width{TerminalPreferences::widthRange.lower, TerminalPreferences::widthRange.upper, 10};
    const SliderRule height{TerminalPreferences::heightRange.lower, TerminalPreferences::heightRange.upper, 10};
    // The label function keeps its own copy of the rule, as it is called long after this method
    // has returned. A stored width above the upper limit therefore reads as that limit.
    widthSlider = bindings.boundSlider(
        preferences_.width, width, [width](double v) { return T::ptLabel(width.clamp(v)); }, "Width", sliderWidth);
    section.addRow("Width", widthSlider);
    heightSlider = bindings.boundSlider(
        preferences_.height, height, [height](double v) { return T::ptLabel(height.clamp(v)); }, "Height", sliderWidth);
    section.addRow("Height", heightSlider);
}

void TerminalSettings::buildText()
{
    auto& section = addSection("Text");
    fontCombo = Gtk::manage(new Gtk::ComboBoxText);
    auto* font = fontCombo;
    // set_active_id() returns false when no entry has the stored name. The combo then shows
    // nothing, rather than a font that is not in force.
    auto& fontBinding = bindings.add([this, font] {
        if (!font->set_active_id(preferences_.fontName.get())) font->set_active(-1);
    });
    // An empty id means that no entry is active, as after clearing the list, and must not
    // overwrite the stored font.
    fontBinding.guard(font->signal_changed().connect([this, font] {
        if (!font->get_active_id().empty()) preferences_.fontName = font->get_active_id();
    }));
    fontBinding.follow(preferences_.fontName);
    // Kept so that refreshFonts() can sync again after refilling the list. This relies on the
    // reference staying valid while later sections add their own bindings.
    fontBinding_ = &fontBinding;
    // Before the page is first shown, only the system entry is offered.
    for (const auto& [value, label] : T::fontChoices({})) font->append(value, label);
    // A stored font other than the system entry has no match yet, so the combo is blank until the
    // first refreshFonts(); the preference keeps its name.
    fontBinding.sync();
    section.addRow("Font", font);

    fontSizeStepper = Gtk::manage(new Stepper(
        TerminalPreferences::fontSizeRange.lower, TerminalPreferences::fontSizeRange.upper, 1,
        [](double v) { return T::ptLabel(TerminalPreferences::fontSizeRange.clamp(v)); }, "Font size"));
    auto* size = fontSizeStepper;
    // The stored size is passed on unclamped, and only the label clamps it. Opening the page thus
    // leaves an out-of-range preference alone.
    size->setValue(preferences_.fontSize.get());
    // Completes the stepper's round trip: a click proposes a size, the preference stores it, and
    // its change signal calls setValue(), which moves the label.
    size->signalChanged().connect([this](double value) { preferences_.fontSize = value; });
    // The stepper is trackable: the connection ends with it, when the page is left.
    preferences_.fontSize.changed().connect(sigc::mem_fun(*size, &Stepper::setValue));
    section.addRow("Size", size);

    themeCombo = Gtk::manage(new Gtk::ComboBoxText);
    auto* theme = themeCombo;
    for (const auto& t : TerminalTheme::all()) theme->append(t.id, t.name);
    // Treated like the font: a stored theme id that is not in the list leaves the combo empty, and
    // the handler ignores the empty id, so the preference survives.
    auto& themeBinding = bindings.add([this, theme] {
        if (!theme->set_active_id(preferences_.themeID.get())) theme->set_active(-1);
    });
    themeBinding.guard(theme->signal_changed().connect([this, theme] {
        if (!theme->get_active_id().empty()) preferences_.themeID = theme->get_active_id();
    }));
    themeBinding.follow(preferences_.themeID);
    themeBinding.sync();
    section.addRow("Theme", theme);

    cursorCombo = Gtk::manage(new Gtk::ComboBoxText);
    auto* cursor = cursorCombo;
    for (auto shape : Texts::allCursorShapes()) {
        std::string raw(Texts::rawValue(shape));
        std::string label = raw;
        // Raises the first letter for display: 'b' becomes 98 - 97 + 65 = 66, 'B'. This needs a
        // raw value that is not empty and starts with a lowercase ASCII letter. The entry's id
        // keeps the raw form, which the handler compares.
        label[0] = static_cast<char>(label[0] - 'a' + 'A');
        cursor->append(raw, label);
    }
    auto& cursorBinding = bindings.add(
        [this, cursor] { cursor->set_active_id(std::string(Texts::rawValue(preferences_.cursorShape.get()))); });
    // The id is matched against the known shapes; with no match the preference stays as it was.
    cursorBinding.guard(cursor->signal_changed().connect([this, cursor] {
        for (auto shape : Texts::allCursorShapes())
            if (Texts::rawValue(shape) == cursor->get_active_id().raw()) preferences_.cursorShape = shape;
    }));
    cursorBinding.follow(preferences_.cursorShape);
    cursorBinding.sync();
    section.addRow("Cursor", cursor);

    blinkSwitch = bindings.boundSwitch(preferences_.cursorBlink);
    section.addRow("Blinking cursor", blinkSwitch);
}

void TerminalSettings::buildKeyboard()
{
    auto& section = addSection("Keyboard and history", T::metaFooter());
    metaSwitch = bindings.boundSwitch(preferences_.optionAsMeta);
    section.addRow("Use Alt as Meta", metaSwitch);

    // The views keep at least the minimum, whatever is stored; the label tells what they keep.
    scrollbackStepper = Gtk::manage(new Stepper(
        TerminalPreferences::minimumScrollback, 100000, 1000,
        [](double v) { return T::linesLabel(TerminalPreferences::scrollbackLines(static_cast<std::int64_t>(v))); },
        "Scrollback"));
    auto* lines = scrollbackStepper;
    // Passed on as stored, even outside the stepper's range. From 99500, "+" proposes 100500 and
    // is held to 100000; from 250000, "−" goes straight to 100000.
    lines->setValue(static_cast<double>(preferences_.scrollback.get()));
    lines->signalChanged().connect(
        [this](double value) { preferences_.scrollback = static_cast<std::int64_t>(value); });
    // Goes through setLines() because the preference holds whole lines while the stepper works in
    // doubles.
    preferences_.scrollback.changed().connect(sigc::mem_fun(*lines, &Stepper::setLines));
    section.addRow("Scrollback", lines);
}

// Makes a text field that stores each edit as it is typed. Both lambdas hold a reference to the
// property, so it must outlive the entry; the callers pass members of the preferences.
Gtk::Entry* TerminalSettings::boundEntry(Published<std::string>& property, int width, const std::string& name)
{
    auto* entry = Gtk::manage(new Gtk::Entry);
    entry->set_size_request(width, -1);
    entry->get_accessible()->set_name(name);
    // After a keystroke the property already equals the text, and leaving the entry alone keeps
    // the caret where the user is typing.
    auto& binding = bindings.add([&property, entry] {
        if (entry->get_text() != property.get()) entry->set_text(property.get());
    });
    binding.guard(entry->signal_changed().connect([&property, entry] { property = entry->get_text(); }));
    binding.follow(property);
    binding.sync();
    return entry;
}

void TerminalSettings::buildShell()
{
    auto& section = addSection("Shell", T::shellFooter());
    shellEntry = boundEntry(preferences_.shellOverride, 220, "Shell");
    // The placeholder is a hint shown while the field is empty; it is never stored, and the
    // preference stays an empty string.
    shellEntry->set_placeholder_text(TerminalEnvironment::loginShell());
    section.addRow("Shell", shellEntry);

    auto* group = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 6));
    startEntry = boundEntry(preferences_.startDirectory, 170, "Start in");
    startEntry->set_placeholder_text("~");
    chooseButton = Gtk::manage(new Gtk::Button("Choose\u2026"));
    // The chooser does not touch the entry. It writes the preference, and the entry's binding
    // brings the new text in.
    chooseButton->signal_clicked().connect([this] { chooseStartDirectory(); });
    group->pack_start(*startEntry, Gtk::PACK_SHRINK);
    group->pack_start(*chooseButton, Gtk::PACK_SHRINK);
    section.addRow("Start in", group);
    startEntry->get_accessible()->set_name("Start in");
}

void TerminalSettings::buildShortcuts()
{
    auto& section = addSection("Shortcuts", T::shortcutsFooter());
    for (const auto& [title, keys] : T::shortcutRows(options_.hasMusic)) section.addRow(title, keysLabel(keys));
}

// Runs on each mapping and asks for the font list anew, so fonts installed in the meantime appear
// the next time the page is shown.
void TerminalSettings::refreshFonts()
{
    auto choices = T::fontChoices(options_.monospacedFonts());
    // Emptying the list leaves no item active, which writes nothing; the stored name is selected again
    // under the binding's guard.
    fontCombo->remove_all();
    for (const auto& [value, label] : choices) fontCombo->append(value, label);
    fontBinding_->sync();
}

void TerminalSettings::showHooks(const ClaudeHooksSwitch::State& state)
{
    // set_active() fires the same signal as the user's click. Unblocked, showing the file's state
    // would request another change and write the file again.
    claudeChange_.block();
    // Takes the position from the returned state, not from the request. If switching on fails and
    // the hooks are not installed, the switch falls back to off and the error appears below it; a
    // state without an error clears an earlier message.
    claudeSwitch->set_active(state.installed);
    claudeChange_.unblock();
    showError(*claudeError, state.error.value_or(""));
}

void TerminalSettings::refreshClaudeHooks() { showHooks(ClaudeHooksSwitch::read(options_.hooksFile)); }

void TerminalSettings::setClaudeHooks(bool on) { showHooks(ClaudeHooksSwitch::set(options_.hooksFile, on, true)); }

void TerminalSettings::chooseStartDirectory()
{
    auto* top = dynamic_cast<Gtk::Window*>(get_toplevel());
    // Held in a member because show() returns at once, and the chooser must live until the user
    // answers.
    chooser_ = Gtk::FileChooserNative::create("Start in", Gtk::FILE_CHOOSER_ACTION_SELECT_FOLDER, "Start Here");
    chooser_->set_select_multiple(false);
    chooser_->set_modal(true);
    // get_toplevel() returns the topmost ancestor even when it is not a window, so both the cast
    // and this test come before using it as the parent.
    if (top && top->get_is_toplevel()) chooser_->set_transient_for(*top);
    chooser_->signal_response().connect([this](int response) {
        // Other responses, such as cancelling, leave the preference unchanged, as does an accepted
        // choice without a local path.
        if (response == Gtk::RESPONSE_ACCEPT) {
            auto path = chooser_->get_filename();
            if (!path.empty()) startDirectoryChosen(path);
        }
        // The chooser's own click is still being delivered: let go of it once that is over.
        Glib::signal_idle().connect_once([chooser = std::move(chooser_)] {});
    });
    chooser_->show();
}

// Separate from the dialog, so a chosen path takes the same route however it arrives: it is
// rewritten relative to options_.home, stored, and shown in the entry by its binding.
void TerminalSettings::startDirectoryChosen(const std::string& path)
{
    preferences_.startDirectory = T::abbreviateHome(path, options_.home);
}

} // namespace corvalune::app
