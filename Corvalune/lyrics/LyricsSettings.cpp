/*
 * Builds the lyrics settings page and keeps its controls and the stored preferences in step both
 * ways. A user's change goes from the control's signal into a preference; the preference's change
 * signal then runs copyIn(), which refreshes the controls, the caption and what is enabled. While
 * copyIn() sets the controls, syncing_ mutes their handlers, so showing a value doesn't store it
 * again. The clear button stands apart from this loop and works once for each page.
 */
#include "Corvalune/lyrics/LyricsSettings.hpp"

#include "Corvalune/lyrics/ArtworkCache.hpp"

#include <charconv>
#include <cmath>

namespace corvalune::app {
namespace {

// One decimal, whatever the user's locale.
std::string oneDecimal(double value)
{
    // Fixed notation writes out every digit, so a huge value can overflow the 32 characters; the
    // error then yields "0.0".
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(buffer, end) : "0.0";
}

Gtk::Label* makeLabel(const std::string& text, const char* styleClass = nullptr)
{
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    label->set_line_wrap(true);
    label->set_max_width_chars(60);
    if (styleClass) label->get_style_context()->add_class(styleClass);
    return label;
}

} // namespace

std::string LyricsSettings::offsetCaption(double offset)
{
    // One decimal would show anything under 0.05 as 0.0, so such offsets read as no shift, as do
    // NaN and infinity.
    if (!std::isfinite(offset) || std::abs(offset) < 0.05) return "In step with the player";
    if (offset > 0) return oneDecimal(offset) + "s earlier";
    // The sign is flipped because the word "later" already carries the direction: -0.5 becomes
    // "0.5s later".
    return oneDecimal(-offset) + "s later";
}

std::string LyricsSettings::serviceFooter()
{
    return "Lyrics come from " + LyricsServiceSettings::displayName() +
           ", which is free and needs no account. They follow the song line by line when the player reports its "
           "position. When the notch opens on a playing song that has lyrics, it turns to them after a few "
           "seconds; closing it goes back to the player.";
}

// An empty `clearArtwork` is replaced by a function that clears the shared cache, so clearCaches()
// can call it unchecked. The repository may be null.
LyricsSettings::LyricsSettings(Preferences& preferences, std::shared_ptr<LyricsRepository> repository,
                               std::function<void()> clearArtwork)
    : preferences_(preferences),
      repository_(std::move(repository)),
      clearArtwork_(clearArtwork ? std::move(clearArtwork) : std::function<void()>([] { ArtworkCache::shared()->clear(); }))
{
    // Without horizontal scrolling the page takes its width from the content; the labels wrap to
    // keep that modest.
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    column_.set_border_width(24);
    add(column_);

    auto* title = makeLabel("Lyrics");
    title->get_style_context()->add_class("title-1");
    auto* summary = makeLabel("Time-synced lyrics in the open notch.", "dim-label");
    auto* header = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 4));
    header->pack_start(*title, Gtk::PACK_SHRINK);
    header->pack_start(*summary, Gtk::PACK_SHRINK);
    column_.pack_start(*header, Gtk::PACK_SHRINK);

    const Section general = addSection("", serviceFooter());
    addRow(general, "Show lyrics in the notch", showLyrics_);
    // The label is kept because copyIn() dims it along with its switch.
    autoShowLabel_ = addRow(general, "Turn to the lyrics by themselves", autoShow_);

    const Section timing = addSection("Timing", "If the words run ahead of the song or lag behind it, nudge them here.");
    // The whole container is kept, so disabling it greys out heading, slider and footer together.
    timing_ = timing.container;
    offset_.set_range(-2, 2);
    offset_.set_increments(0.1, 0.5);
    offset_.set_digits(1);
    offset_.set_round_digits(1);
    // The scale's own number is hidden; the caption below it says the same in words.
    offset_.set_draw_value(false);
    offset_.set_size_request(200, -1);
    offsetCaption_.get_style_context()->add_class("dim-label");
    offsetCaption_.set_xalign(1);
    auto* offsetStack = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    offsetStack->pack_start(offset_, Gtk::PACK_SHRINK);
    offsetStack->pack_start(offsetCaption_, Gtk::PACK_SHRINK);
    addRow(timing, "Offset", *offsetStack);

    const Section storage = addSection("Storage", "Kept so the same song is not looked up twice. Clearing is safe; it "
                                              "refills as you listen.");
    addRow(storage, "Cached lyrics and artwork", clear_);

    // The handlers write only to the preferences. The caption and the enabled state follow through
    // the preferences' change signals, connected further down.
    connections_.push_back(showLyrics_.property_active().signal_changed().connect([this] {
        if (!syncing_) preferences_.enableLyrics = showLyrics_.get_active();
    }));
    connections_.push_back(autoShow_.property_active().signal_changed().connect([this] {
        if (!syncing_) preferences_.autoShowLyrics = autoShow_.get_active();
    }));
    connections_.push_back(offset_.signal_value_changed().connect([this] {
        if (syncing_) return;
        // The slider moves in steps of 0.1.
        preferences_.lyricsOffset = std::round(offset_.get_value() * 10) / 10;
    }));
    connections_.push_back(clear_.signal_clicked().connect([this] { clearCaches(); }));
    // These also catch changes made elsewhere while the page is open.
    for (auto* property : {&preferences_.enableLyrics, &preferences_.autoShowLyrics}) {
        connections_.push_back(property->changed().connect([this](bool) { copyIn(); }));
    }
    connections_.push_back(preferences_.lyricsOffset.changed().connect([this](double) { copyIn(); }));
    // The first fill needs timing_ and autoShowLabel_ to be set already, as copyIn() dereferences
    // both.
    copyIn();
    show_all();
}

LyricsSettings::~LyricsSettings()
{
    // The preferences are held by reference and can outlive the page; a connection left behind
    // would call a lambda whose `this` is gone.
    for (auto& connection : connections_) connection.disconnect();
}

// Appends a section to the page and returns its boxes, so rows can be added after the footer is
// packed: they go into the inner `rows` box and still appear above it. An empty title or footer
// adds no widget.
LyricsSettings::Section LyricsSettings::addSection(const std::string& title, const std::string& footer)
{
    Section section;
    section.container = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 6));
    if (!title.empty()) {
        auto* heading = makeLabel(title);
        heading->get_style_context()->add_class("heading");
        section.container->pack_start(*heading, Gtk::PACK_SHRINK);
    }
    section.rows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 8));
    section.container->pack_start(*section.rows, Gtk::PACK_SHRINK);
    if (!footer.empty()) section.container->pack_start(*makeLabel(footer, "dim-label"), Gtk::PACK_SHRINK);
    column_.pack_start(*section.container, Gtk::PACK_SHRINK);
    return section;
}

Gtk::Label* LyricsSettings::addRow(const Section& section, const std::string& text, Gtk::Widget& control)
{
    auto* row = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    auto* label = makeLabel(text);
    // Ties the text to its control, which also lets assistive tools name the control.
    label->set_mnemonic_widget(control);
    row->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    control.set_valign(Gtk::ALIGN_CENTER);
    row->pack_end(control, Gtk::PACK_SHRINK);
    section.rows->pack_start(*row, Gtk::PACK_SHRINK);
    return label;
}

void LyricsSettings::copyIn()
{
    // Setting a control fires its change handler. Unmuted, a stored offset of 0.33 would come back
    // as 0.3, and one of 3 as the slider's limit of 2, merely by opening the page.
    syncing_ = true;
    const bool enabled = preferences_.enableLyrics.get();
    showLyrics_.set_active(enabled);
    autoShow_.set_active(preferences_.autoShowLyrics.get());
    offset_.set_value(preferences_.lyricsOffset.get());
    offsetCaption_.set_text(offsetCaption(preferences_.lyricsOffset.get()));
    // Off, the dependent controls keep their values but cannot be changed.
    autoShow_.set_sensitive(enabled);
    autoShowLabel_->set_sensitive(enabled);
    timing_->set_sensitive(enabled);
    syncing_ = false;
}

void LyricsSettings::clearCaches()
{
    // cleared_ is never reset here, so the button stays spent until a new page is built.
    if (cleared_) return;
    if (repository_) repository_->clearCache();
    clearArtwork_();
    cleared_ = true;
    clear_.set_label("Cleared");
    clear_.set_sensitive(false);
}

} // namespace corvalune::app
