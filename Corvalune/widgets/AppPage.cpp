/*
 * Page texts sit in one constant table that the accessors index by enum value, while tints come
 * from a switch. Lookups by raw value walk the allCases() lists and give nullopt when nothing
 * matches. The sidebar and the onboarding flow are built afresh on each call from the edition and
 * the capability flags passed in, so a caller asks again when a flag changes.
 */
#include "Corvalune/widgets/AppPage.hpp"

#include "Corvalune/widgets/Brand.hpp"

namespace corvalune::app {
namespace {

struct PageRow {
    std::string_view raw, title, symbol, summary;
};

const PageRow& row(AppPage::Value value)
{
    // Rows stand in the order of AppPage::Value, since the value is the index: battery is 4 and
    // reads the fifth row. A page added in the middle of the enum needs its row at the same place,
    // or later pages show their neighbour's texts.
    static const std::array<PageRow, 9> rows{{
        {"home", "Home", "house", "Corvalune Terminal at a glance."},
        {"sleepTimer", "Sleep Timer", "moon.zzz", "Pause the music after a while, or when the song ends."},
        {"general", "General", "gearshape", "Startup, how the notch opens, and which display it lives on."},
        {"appearance", "Appearance", "paintbrush", "The notch's colour and shape."},
        {"battery", "Battery", "battery.100.bolt", "The charge level in the notch, and the border that traces it."},
        {"media", "Media", "music.note", "The players and browsers Corvalune listens to."},
        {"lyrics", "Lyrics", "quote.bubble", "Time-synced lyrics in the open notch."},
        {"terminal", "Terminal", "terminal", "A real terminal in the notch: your shell, your config, Claude Code."},
        {"about", "About Corvalune Terminal", "info.circle", "Version, help and privacy."},
    }};
    return rows[static_cast<std::size_t>(value)];
}

constexpr Rgb fromByte(int r, int g, int b) { return Rgb{r / 255.0, g / 255.0, b / 255.0, 1}; }

} // namespace

std::string_view AppPage::rawValue() const { return row(value_).raw; }
std::string AppPage::title() const { return std::string(row(value_).title); }
std::string AppPage::symbol() const { return std::string(row(value_).symbol); }
std::string AppPage::summary() const { return std::string(row(value_).summary); }

Rgb AppPage::tint() const
{
    switch (value_) {
    case home:
    case lyrics:
    case about: return Brand::violet();
    case media: return Brand::pink();
    case sleepTimer: return fromByte(0x58, 0x56, 0xD6); // system indigo
    case general: return fromByte(0x8E, 0x8E, 0x93); // system grey
    case appearance: return fromByte(0x00, 0x7A, 0xFF); // system blue
    case battery: return fromByte(0x34, 0xC7, 0x59); // system green
    case terminal: return fromByte(0x55, 0x55, 0x55); // dark grey
    }
    // Reached only by a value outside the enum, as each page returns above.
    return Brand::violet();
}

const std::array<AppPage, 9>& AppPage::allCases()
{
    static const std::array<AppPage, 9> cases{home,  sleepTimer, general,  appearance, battery,
                                              media, lyrics,     terminal, about};
    return cases;
}

std::optional<AppPage> AppPage::fromRaw(std::string_view raw)
{
    for (AppPage page : allCases())
        if (page.rawValue() == raw) return page;
    return std::nullopt;
}

std::vector<std::vector<AppPage>> AppPage::sidebar(Edition edition, bool hasBattery, bool hasTerminal)
{
    // This edition puts the terminal page first and ignores hasBattery; the other editions share
    // the longer list below, where the terminal comes last.
    if (edition == Edition::terminal) {
        std::vector<AppPage> settings;
        if (hasTerminal) settings.push_back(terminal);
        settings.push_back(general);
        settings.push_back(appearance);
        return {{home}, settings, {about}};
    }
    std::vector<AppPage> settings{general, appearance};
    if (hasBattery) settings.push_back(battery);
    settings.push_back(media);
    settings.push_back(lyrics);
    if (hasTerminal) settings.push_back(terminal);
    return {{home, sleepTimer}, settings, {about}};
}

const std::array<OnboardingStep, 6>& OnboardingStep::allCases()
{
    static const std::array<OnboardingStep, 6> cases{welcome, players, browser, howItWorks, terminal, phone};
    return cases;
}

std::optional<OnboardingStep> OnboardingStep::fromRaw(int raw)
{
    // Searching the list instead of casting keeps a number such as 6 or -1 from becoming a step
    // that does not exist.
    for (OnboardingStep step : allCases())
        if (step.rawValue() == raw) return step;
    return std::nullopt;
}

std::vector<OnboardingStep> OnboardingStep::flow(Edition edition, bool hasTerminal)
{
    std::vector<OnboardingStep> steps;
    for (OnboardingStep step : allCases()) {
        // The two tests are independent: the terminal edition with a terminal gets welcome,
        // terminal, phone, and without one just welcome. Order follows allCases().
        if ((step == terminal || step == phone) && !hasTerminal) continue;
        if ((step == players || step == browser || step == howItWorks) && edition == Edition::terminal) continue;
        steps.push_back(step);
    }
    return steps;
}

const std::vector<OnboardingStep>& WhatsNew::steps()
{
    static const std::vector<OnboardingStep> steps{OnboardingStep::terminal, OnboardingStep::phone};
    return steps;
}

} // namespace corvalune::app
