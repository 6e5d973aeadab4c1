#pragma once
// The settings page of the lyrics side: whether lyrics are shown, whether the island turns to them by
// itself, how far to shift their timing, and a button that empties the lyrics and artwork caches.
// Controls show the stored values without writing them; only the user's changes write.

#include "Corvalune/lyrics/LyricsRepository.hpp"
#include "Corvalune/base/Preferences.hpp"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/scale.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/switch.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace corvalune::app {

class LyricsSettings : public Gtk::ScrolledWindow {
public:
    // `repository` is the one the app's lyrics controller uses, so clearing also empties its memory;
    // `clearArtwork` empties the artwork cache (the shared one by default).
    LyricsSettings(Preferences& preferences, std::shared_ptr<LyricsRepository> repository,
                   std::function<void()> clearArtwork = {});
    ~LyricsSettings() override;

    // "In step with the player", "0.3s earlier" or "0.5s later".
    static std::string offsetCaption(double offset);
    static std::string serviceFooter();

    bool cleared() const { return cleared_; }

    Gtk::Switch& showLyricsSwitch() { return showLyrics_; }
    Gtk::Switch& autoShowSwitch() { return autoShow_; }
    Gtk::Scale& offsetSlider() { return offset_; }
    Gtk::Label& offsetCaptionLabel() { return offsetCaption_; }
    Gtk::Button& clearButton() { return clear_; }
    Gtk::Box& timingSection() { return *timing_; }
    Gtk::Label& autoShowLabel() { return *autoShowLabel_; }

private:
    struct Section {
        Gtk::Box* container = nullptr;  // heading, rows and footer
        Gtk::Box* rows = nullptr;
    };
    Section addSection(const std::string& title, const std::string& footer);
    Gtk::Label* addRow(const Section& section, const std::string& label, Gtk::Widget& control);
    void copyIn();
    void clearCaches();

    Preferences& preferences_;
    std::shared_ptr<LyricsRepository> repository_;
    std::function<void()> clearArtwork_;
    bool cleared_ = false;
    bool syncing_ = false;

    Gtk::Box column_{Gtk::ORIENTATION_VERTICAL, 18};
    Gtk::Switch showLyrics_;
    Gtk::Switch autoShow_;
    Gtk::Scale offset_;
    Gtk::Label offsetCaption_;
    Gtk::Button clear_{"Clear"};
    Gtk::Box* timing_ = nullptr;
    Gtk::Label* autoShowLabel_ = nullptr;
    std::vector<sigc::connection> connections_;
};

} // namespace corvalune::app
