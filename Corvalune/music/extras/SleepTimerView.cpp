/*
 * Builds the settings page of the sleep timer once and then keeps it in step with the timer. The
 * choice, Start and Turn Off buttons only call the timer; the page changes when the timer's `mode`
 * or `chosenMinutes` signals and `refresh` reads the state again. While a deadline is running, a
 * one-second timeout rewrites the status text between those signals. The custom length is the
 * page's own value, handed to the timer when Start is clicked.
 */
#include "Corvalune/music/extras/SleepTimerView.hpp"

#include "Corvalune/music/extras/SleepTimerText.hpp"
#include "Corvalune/music/extras/WidgetTint.hpp"
#include "Corvalune/widgets/PageHeader.hpp"

#include <glibmm/main.h>

#include <algorithm>

namespace corvalune::app {

SleepTimerView::SleepTimerView(SleepTimer& timer, int customMinutes)
    : timer_(timer), customMinutes_(std::clamp(customMinutes, customLower, customUpper))
{
    addHeader(Gtk::manage(new PageHeader(AppPage::sleepTimer)));

    auto& statusSection = addSection("Status");
    auto* label = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    label->pack_start(statusIcon_, Gtk::PACK_SHRINK);
    label->pack_start(status_, Gtk::PACK_SHRINK);
    status_.set_xalign(0);
    status_.get_style_context()->add_class("tabular-numbers");
    auto* statusRow = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    statusRow->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    statusRow->pack_end(turnOff_, Gtk::PACK_SHRINK);
    // Kept out of the `show_all` at the end of the constructor, which would show the button while
    // the timer is off; `refresh` alone decides.
    turnOff_.set_no_show_all(true);
    turnOff_.signal_clicked().connect([this] { timer_.cancel(); });
    statusSection.addWidgetRow(statusRow);

    auto& pauseAfter = addSection("Pause after");
    auto addChoice = [this, &pauseAfter](const std::string& title, std::function<void()> action) {
        auto* button = Gtk::manage(new Gtk::Button);
        button->set_relief(Gtk::RELIEF_NONE);
        auto* content = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
        auto* text = Gtk::manage(new Gtk::Label(title));
        text->set_xalign(0);
        auto* check = Gtk::manage(new Gtk::Image);
        check->set_from_icon_name("object-select-symbolic", Gtk::ICON_SIZE_BUTTON);
        check->set_no_show_all(true);
        WidgetTint::apply(*check, WidgetTint::indigo);
        content->pack_start(*text, Gtk::PACK_EXPAND_WIDGET);
        content->pack_end(*check, Gtk::PACK_SHRINK);
        button->add(*content);
        button->get_accessible()->set_name(title);
        button->signal_clicked().connect(std::move(action));
        pauseAfter.addWidgetRow(button);
        // The rows are managed widgets owned by their containers, so these are plain pointers.
        // `refresh` finds a row by its position here, so the order of the calls below matters.
        choices_.push_back({button, check});
    };
    for (int minutes : SleepTimer::presets)
        addChoice(SleepTimerText::presetTitle(minutes, SleepTimerText::Place::page),
                  [this, minutes] { timer_.start(minutes); });
    // Has to follow the presets directly: `refresh` takes the row after the last preset to be this
    // one.
    addChoice("End of the current song", [this] { timer_.startEndOfSong(); });

    auto& custom = addSection("Custom", "Pauses the music when the time is up \u2014 it never starts it. Quitting "
                                        "Corvalune cancels the timer.");
    auto* stepper = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 12));
    customLength_.set_size_request(64, -1);
    customLength_.set_xalign(1);
    customLength_.get_style_context()->add_class("tabular-numbers");
    shorter_.set_image_from_icon_name("list-remove-symbolic");
    longer_.set_image_from_icon_name("list-add-symbolic");
    shorter_.get_accessible()->set_name("Shorter");
    longer_.get_accessible()->set_name("Longer");
    auto* arrows = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 0));
    arrows->get_style_context()->add_class("linked");
    arrows->pack_start(shorter_, Gtk::PACK_SHRINK);
    arrows->pack_start(longer_, Gtk::PACK_SHRINK);
    stepper->pack_start(customLength_, Gtk::PACK_SHRINK);
    stepper->pack_start(*arrows, Gtk::PACK_SHRINK);
    stepper->pack_start(start_, Gtk::PACK_SHRINK);
    shorter_.signal_clicked().connect([this] { setCustom(customMinutes_ - customStep); });
    longer_.signal_clicked().connect([this] { setCustom(customMinutes_ + customStep); });
    start_.signal_clicked().connect([this] { timer_.start(customMinutes_); });
    custom.addRow("Custom length", stepper);
    // Fills in the length label and the arrows' sensitivity, which nothing has set so far.
    setCustom(customMinutes_);

    modeChanged_ = timer_.mode.changed().connect(sigc::hide(sigc::mem_fun(*this, &SleepTimerView::refresh)));
    minutesChanged_ =
        timer_.chosenMinutes.changed().connect(sigc::hide(sigc::mem_fun(*this, &SleepTimerView::refresh)));
    show_all();
    // The timer may already be running when the page opens, so its state is read once without
    // waiting for a signal.
    refresh();
}

SleepTimerView::~SleepTimerView()
{
    // The timer outlives the page and the main loop would go on ticking, so neither may keep a
    // slot into it.
    modeChanged_.disconnect();
    minutesChanged_.disconnect();
    countdown_.disconnect();
}

void SleepTimerView::setCustom(int minutes)
{
    // Clamping covers lengths that are off the five-minute grid: 177 plus 5 is 182 and becomes
    // 180, and 7 minus 5 becomes 5.
    customMinutes_ = std::clamp(minutes, customLower, customUpper);
    customLength_.set_text(SleepTimerText::customLength(customMinutes_));
    shorter_.set_sensitive(customMinutes_ > customLower);
    longer_.set_sensitive(customMinutes_ < customUpper);
}

void SleepTimerView::refresh()
{
    const SleepTimer::Mode mode = timer_.mode.get();
    const bool off = mode.kind == SleepTimer::Mode::Case::off;
    status_.set_text(SleepTimerText::pageStatus(mode, timer_.secondsLeft()));
    statusIcon_.set_from_icon_name(off ? "weather-clear-night-symbolic" : "weather-clear-night", Gtk::ICON_SIZE_BUTTON);
    if (off) {
        statusIcon_.get_style_context()->add_class("dim-label");
        WidgetTint::clear(statusIcon_);
    } else {
        statusIcon_.get_style_context()->remove_class("dim-label");
        WidgetTint::apply(statusIcon_, WidgetTint::indigo);
    }
    turnOff_.set_visible(!off);

    const std::optional<int> chosen = timer_.chosenMinutes.get();
    std::size_t i = 0;
    // An empty `chosen` equals no preset, so all these checks disappear. Afterwards `i` stands at
    // the row past the presets, the end of the song.
    for (int minutes : SleepTimer::presets) choices_[i++].check->set_visible(chosen == minutes);
    choices_[i].check->set_visible(mode.kind == SleepTimer::Mode::Case::endOfSong);

    // The countdown runs only while there is one to show.
    countdown_.disconnect();
    // The old timeout is gone by now, so repeated refreshes leave one ticking, not several.
    if (mode.kind == SleepTimer::Mode::Case::until)
        countdown_ = Glib::signal_timeout().connect_seconds(sigc::mem_fun(*this, &SleepTimerView::tick), 1);
}

bool SleepTimerView::tick()
{
    status_.set_text(SleepTimerText::pageStatus(timer_.mode.get(), timer_.secondsLeft()));
    // True keeps the timeout going; it ends when `refresh` or the destructor disconnects it.
    return true;
}

} // namespace corvalune::app
