#pragma once
// What the closed island shows of the music side and the battery: the row of what plays beside the notch,
// and the banners of a new song and of a connected charger. The row's artwork and visualizer move between
// frames; the song banner shares that motion.

#include "Corvalune/base/IslandPart.hpp"
#include "Corvalune/base/Preferences.hpp"
#include "Corvalune/music/extras/BatteryBorderView.hpp"
#include "Corvalune/music/extras/ClosedActivityView.hpp"
#include "Corvalune/shell/IslandMedia.hpp"

#include <functional>
#include <optional>
#include <string>

namespace corvalune::app {

class MusicActivityPart : public IslandPart {
public:
    // The media outlives the part; the settings are read at each frame.
    MusicActivityPart(IslandMedia& media, std::function<VisualizerStyle()> visualizerStyle,
                      std::function<std::string()> batteryColorHex);

    // With a banner in the frame, the banner; else the row.
    void draw(cairo_t* cr, const Frame& frame) override;
    // The row and the song banner move; in the charger's banner the glyph fills up once.
    bool animates(const Frame& frame) const override;
    void settle() override;
    void step(double dt) override;
    bool isMoving() const override;

    // The charging glyph's fill, from 0 when a charger's banner appears.
    const BatteryGlyphFill& chargeFill() const { return chargeFill_; }

private:
    IslandMedia& media_;
    std::function<VisualizerStyle()> visualizerStyle_;
    std::function<std::string()> batteryColorHex_;
    ClosedActivityMotion motion_;
    BatteryGlyphFill chargeFill_;
    std::optional<NotchPeek::Charging> charging_; // the charger's banner being shown
    bool reduceMotion_ = false;
};

} // namespace corvalune::app
