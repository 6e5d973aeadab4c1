/*
 * Builds a form page whose controls are bound to preferences, and whose button empties the lyrics
 * and artwork caches. The constructor does all the wiring, including a guarded binding that greys
 * out the dependent controls while lyrics are off. A click on the button ends in clearCaches(),
 * which acts once in the life of the page.
 */
#include "Corvalune/music/lyrics/LyricsSettings.hpp"

#include "Corvalune/music/lyrics/ArtworkCache.hpp"
#include "Corvalune/widgets/PageHeader.hpp"

#include <gtkmm/box.h>
#include <gtkmm/listboxrow.h>

#include <charconv>
#include <cmath>

namespace corvalune::app {
namespace {

// One decimal, whatever the user's locale.
std::string oneDecimal(double value)
{
    char buffer[32];
    // Longer output than the buffer holds comes back as an error, which the next line turns into
    // "0.0".
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 1);
    return error == std::errc() ? std::string(buffer, end) : "0.0";
}

} // namespace

std::string LyricsSettings::offsetCaption(double offset)
{
    // Below 0.05 the one decimal would read 0.0, so 0.04 counts as in step. The sign picks the
    // wording: 0.3 gives "0.3s earlier" and -0.5 gives "0.5s later".
    if (!std::isfinite(offset) || std::abs(offset) < 0.05) return "In step with the player";
    if (offset > 0) return oneDecimal(offset) + "s earlier";
    return oneDecimal(-offset) + "s later";
}

std::string LyricsSettings::serviceFooter()
{
    return "Lyrics come from " + LyricsServiceSettings::displayName() +
           ", which is free and needs no account. They follow the song line by line when the player reports its "
           "position. When the notch opens on a playing song that has lyrics, it turns to them after a few "
           "seconds; closing it goes back to the player.";
}

// An empty clearArtwork is replaced here, so clearCaches() can call it unchecked. The binding
// below captures preferences by reference, so they must outlive it.
LyricsSettings::LyricsSettings(Preferences& preferences, std::shared_ptr<LyricsRepository> repository,
                               std::function<void()> clearArtwork)
    : repository_(std::move(repository)),
      clearArtwork_(clearArtwork ? std::move(clearArtwork)
                                 : std::function<void()>([] { ArtworkCache::shared()->clear(); }))
{
    addHeader(Gtk::manage(new PageHeader(AppPage::lyrics)));

    FormSection& general = addSection("", serviceFooter());
    showLyrics_ = bindings.boundSwitch(preferences.enableLyrics);
    general.addRow("Show lyrics in the notch", showLyrics_);
    autoShow_ = bindings.boundSwitch(preferences.autoShowLyrics);
    Gtk::ListBoxRow* autoShowRow = general.addRow("Turn to the lyrics by themselves", autoShow_);

    timing_ = &addSection("Timing", "If the words run ahead of the song or lag behind it, nudge them here.");
    // The slider with its caption below it, both at the row's trailing edge.
    Gtk::Box* offset = bindings.boundSlider(preferences.lyricsOffset, SliderRule{-2, 2, 0.1}, &offsetCaption, "Offset");
    offset->set_orientation(Gtk::ORIENTATION_VERTICAL);
    offset->set_spacing(2);
    auto children = offset->get_children();
    // Relies on boundSlider() packing the scale first and the caption second. In another order the
    // casts would give null, and the caption is dereferenced straight away.
    offset_ = dynamic_cast<Gtk::Scale*>(children.at(0));
    offsetCaption_ = dynamic_cast<Gtk::Label*>(children.at(1));
    // -1 lifts any fixed width in characters, so the label takes its natural width.
    offsetCaption_->set_width_chars(-1);
    offsetCaption_->get_style_context()->add_class("dim-label");
    timing_->addRow("Offset", offset);

    FormSection& storage = addSection("Storage", "Kept so the same song is not looked up twice. Clearing is safe; it "
                                                 "refills as you listen.");
    storage.addRow("Cached lyrics and artwork", &clear_);
    clear_.signal_clicked().connect(sigc::mem_fun(*this, &LyricsSettings::clearCaches));

    // Off, the dependent controls keep their values but cannot be changed.
    GuardedBinding& enabled = bindings.add([&preferences, autoShowRow, timing = timing_] {
        // The first switch is left out on purpose: it must stay usable to turn lyrics on again.
        autoShowRow->set_sensitive(preferences.enableLyrics.get());
        timing->set_sensitive(preferences.enableLyrics.get());
    });
    enabled.follow(preferences.enableLyrics);
    enabled.sync();
    show_all();
}

void LyricsSettings::clearCaches()
{
    // cleared_ is never set back, so the button stays disabled and reads "Cleared" until a new
    // page is built. A null repository is skipped, while the artwork is cleared either way.
    if (cleared_) return;
    if (repository_) repository_->clearCache();
    clearArtwork_();
    cleared_ = true;
    clear_.set_label("Cleared");
    clear_.set_sensitive(false);
}

} // namespace corvalune::app
