#pragma once
// The settings page of the lyrics side: whether lyrics are shown, whether the island turns to them by
// itself, how far to shift their timing, and a button that empties the lyrics and artwork caches.

#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/music/lyrics/LyricsRepository.hpp"
#include "Corvalune/widgets/FormKit.hpp"

#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/switch.h>

#include <functional>
#include <memory>
#include <string>

namespace corvalune::app {

class LyricsSettings : public FormPage {
public:
    // `repository` is the one the app's lyrics controller uses, so clearing also empties its memory;
    // `clearArtwork` empties the artwork cache (the shared one by default).
    LyricsSettings(Preferences& preferences, std::shared_ptr<LyricsRepository> repository,
                   std::function<void()> clearArtwork = {});

    // "In step with the player", "0.3s earlier" or "0.5s later".
    static std::string offsetCaption(double offset);
    static std::string serviceFooter();

    bool cleared() const { return cleared_; }

    Gtk::Switch& showLyricsSwitch() { return *showLyrics_; }
    Gtk::Switch& autoShowSwitch() { return *autoShow_; }
    Gtk::Scale& offsetSlider() { return *offset_; }
    Gtk::Label& offsetCaptionLabel() { return *offsetCaption_; }
    Gtk::Button& clearButton() { return clear_; }
    FormSection& timingSection() { return *timing_; }

private:
    void clearCaches();

    std::shared_ptr<LyricsRepository> repository_;
    std::function<void()> clearArtwork_;
    bool cleared_ = false;

    Gtk::Switch* showLyrics_ = nullptr;
    Gtk::Switch* autoShow_ = nullptr;
    Gtk::Scale* offset_ = nullptr;
    Gtk::Label* offsetCaption_ = nullptr;
    Gtk::Button clear_{"Clear"};
    FormSection* timing_ = nullptr;
};

} // namespace corvalune::app
