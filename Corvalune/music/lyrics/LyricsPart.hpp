#pragma once
// The lyrics pane of the open island: the lyrics controller's state drawn by LyricsView, ticking while
// the timed lines follow the music.

#include "Corvalune/base/IslandPart.hpp"
#include "Corvalune/drawing/Color.hpp"
#include "Corvalune/music/lyrics/LyricsView.hpp"
#include "Corvalune/music/media/MediaClock.hpp"

#include <functional>
#include <memory>

namespace corvalune::app {

class LyricsPart : public IslandPart {
public:
    // The controller outlives the part; `playback` tells what plays now (artist, length, position).
    LyricsPart(LyricsController& lyrics, std::function<LyricsPlayback()> playback, Rgb accent);
    // The accent read at each drawing, as it follows what plays; the position runs on `clock`.
    LyricsPart(LyricsController& lyrics, std::function<LyricsPlayback()> playback, std::function<Rgb()> accent,
               std::shared_ptr<Clock> clock = Clock::system());
    ~LyricsPart() override;

    void draw(cairo_t* cr, const Frame& frame) override;
    bool animates(const Frame& frame) const override { return view_.needsTicks(); }
    void step(double dt) override;
    bool isMoving() const override { return view_.needsTicks(); }
    bool scroll(Point point, double dy, const Frame& frame) override;

    const LyricsView& view() const { return view_; }

private:
    void tick();

    LyricsView view_;
    std::function<LyricsPlayback()> playback_;
    std::function<Rgb()> accent_;
    std::shared_ptr<Clock> clock_;
    sigc::connection stateChanged_;
};

} // namespace corvalune::app
