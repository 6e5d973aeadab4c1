#include "Corvalune/shell/StatusItemController.hpp"

#include "platform/AtomicFile.hpp"
#include "platform/Log.hpp"
#include "platform/UserFolders.hpp"

#include <libayatana-appindicator/app-indicator.h>

#include <gtkmm/checkmenuitem.h>
#include <gtkmm/separatormenuitem.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace corvalune::app {
namespace {

// The tray hosts draw the icon on a dark panel; the mark keeps its alpha and takes the panel's light colour.
StatusItemIcon::Image tinted(const StatusItemIcon::Image& mark)
{
    auto icon = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, mark->get_width(), mark->get_height());
    auto cr = Cairo::Context::create(icon);
    cr->set_source_rgba(1, 1, 1, 1);
    cr->mask(mark, 0, 0);
    icon->flush();
    return icon;
}

} // namespace

std::vector<StatusItemController::MenuEntry> StatusItemController::menuEntries()
{
    return {
        {false, "Open Corvalune Terminal", "openApp", GDK_KEY_o},
        {false, "Open / Close Darev", "toggle", GDK_KEY_i},
        {true, "", "", 0},
        {false, "Settings\u2026", "settings", GDK_KEY_comma},
        {false, "About Corvalune Terminal", "about", 0},
        {true, "", "", 0},
        {false, "Quit Corvalune Terminal", "quit", GDK_KEY_q},
    };
}

std::string StatusItemController::sleepPresetTitle(int minutes)
{
    return minutes <= 59 ? std::to_string(minutes) + " Minutes" : "1 Hour";
}

std::vector<StatusItemController::SleepEntry> StatusItemController::sleepTimerEntries()
{
    std::vector<SleepEntry> entries{{false, "Off", 0}, {true, "", 0}};
    for (int minutes : SleepTimerState::presets) entries.push_back({false, sleepPresetTitle(minutes), minutes});
    entries.push_back({false, "End of Current Song", -1});
    return entries;
}

std::string StatusItemController::sleepTimerTitle(const SleepTimerState& state)
{
    switch (state.mode) {
    case SleepTimerState::Mode::off: return "Sleep Timer";
    case SleepTimerState::Mode::endOfSong: return "Sleep Timer \u2014 End of Song";
    case SleepTimerState::Mode::until: break;
    }
    return "Sleep Timer \u2014 " + std::to_string(state.minutesLeft.value_or(0)) + " min left";
}

bool StatusItemController::sleepEntryChecked(const SleepTimerState& state, int tag)
{
    switch (state.mode) {
    case SleepTimerState::Mode::off: return tag == 0;
    case SleepTimerState::Mode::endOfSong: return tag == -1;
    case SleepTimerState::Mode::until: break;
    }
    return state.chosenMinutes && tag == *state.chosenMinutes;
}

StatusItemController::StatusItemController(std::function<void()> onToggleNotch, std::function<void()> onOpenApp,
                                           std::function<void()> onOpenSettings, std::function<void()> onOpenAbout,
                                           std::function<void()> onQuit)
    : onToggleNotch_(std::move(onToggleNotch)), onOpenApp_(std::move(onOpenApp)),
      onOpenSettings_(std::move(onOpenSettings)), onOpenAbout_(std::move(onOpenAbout)), onQuit_(std::move(onQuit))
{
    buildMenu();
    auto icon = StatusItemIcon::make(StatusItemIcon::loadArtwork());
    iconName_ = writeIcon(icon);
    const std::string folder = iconFolder().string();
    // The indicator's classic tray-icon fallback looks for its icon folder in the icon theme's search path
    // and reads past the end of that list when the folder is missing; listing it first avoids the crash.
    if (GtkIconTheme* theme = gtk_icon_theme_get_default()) gtk_icon_theme_append_search_path(theme, folder.c_str());
    statusItem_ = app_indicator_new("corvalune-terminal", iconName_.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
    app_indicator_set_icon_theme_path(statusItem_, folder.c_str());
    app_indicator_set_icon_full(statusItem_, iconName_.c_str(), toolTip);
    // The indicator protocol has no tool tip; its title is what hosts show instead.
    app_indicator_set_title(statusItem_, toolTip);
    app_indicator_set_menu(statusItem_, menu_.gobj());
    app_indicator_set_status(statusItem_, APP_INDICATOR_STATUS_ACTIVE);
}

StatusItemController::~StatusItemController()
{
    if (statusItem_) {
        app_indicator_set_status(statusItem_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(statusItem_);
    }
}

void StatusItemController::buildMenu()
{
    accelGroup_ = Gtk::AccelGroup::create();
    menu_.set_accel_group(accelGroup_);
    for (const auto& entry : menuEntries()) {
        if (entry.separator) {
            auto separator = std::make_unique<Gtk::SeparatorMenuItem>();
            menu_.append(*separator);
            items_.push_back(std::move(separator));
            continue;
        }
        auto item = std::make_unique<Gtk::MenuItem>(entry.title);
        if (entry.keyval)
            item->add_accelerator("activate", accelGroup_, entry.keyval, Gdk::CONTROL_MASK, Gtk::ACCEL_VISIBLE);
        void (StatusItemController::*action)() = entry.action == "openApp"    ? &StatusItemController::openApp
                                                 : entry.action == "toggle"   ? &StatusItemController::toggle
                                                 : entry.action == "settings" ? &StatusItemController::settings
                                                 : entry.action == "about"    ? &StatusItemController::about
                                                                              : &StatusItemController::quit;
        item->signal_activate().connect([this, action] { (this->*action)(); });
        menu_.append(*item);
        items_.push_back(std::move(item));
    }
    menu_.show_all();
    menu_.signal_show().connect([this] { menuNeedsUpdate(); });
}

void StatusItemController::buildSleepTimerItem()
{
    sleepTimerItem_ = std::make_unique<Gtk::MenuItem>("Sleep Timer");
    sleepTimerMenu_ = std::make_unique<Gtk::Menu>();
    sleepTimerMenu_->set_title("Sleep Timer");
    for (const auto& entry : sleepTimerEntries()) {
        if (entry.separator) {
            auto separator = std::make_unique<Gtk::SeparatorMenuItem>();
            sleepTimerMenu_->append(*separator);
            sleepTimerOther_.push_back(std::move(separator));
            continue;
        }
        auto item = std::make_unique<Gtk::CheckMenuItem>(entry.title);
        const int tag = entry.tag;
        item->signal_activate().connect([this, tag] {
            // Setting a check mark activates the item too; only the user's choice counts.
            if (!updatingChecks_ && onSleepTimer) onSleepTimer(tag);
        });
        sleepTimerMenu_->append(*item);
        sleepTimerChoices_.emplace_back(std::move(item), tag);
    }
    sleepTimerItem_->set_submenu(*sleepTimerMenu_);
    sleepTimerMenu_->signal_show().connect([this] { menuNeedsUpdate(); });
}

void StatusItemController::menuNeedsUpdate()
{
    if (!sleepTimerItem_) buildSleepTimerItem();
    SleepTimerState state = sleepTimerState ? sleepTimerState() : SleepTimerState{};
    updatingChecks_ = true;
    for (auto& [item, tag] : sleepTimerChoices_) item->set_active(sleepEntryChecked(state, tag));
    updatingChecks_ = false;
    sleepTimerItem_->set_label(sleepTimerTitle(state));
}

std::filesystem::path StatusItemController::iconFolder()
{
    auto folders = UserFolders::current();
    return std::filesystem::path(folders.runtimeFolder().value_or(folders.cacheFolder())) / "icons";
}

std::string StatusItemController::iconName(const StatusItemIcon::Image& image)
{
    // Hosts cache icons by name, so the name changes with the pixels (FNV-1a of size and data).
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&](std::uint64_t byte) {
        hash ^= byte;
        hash *= 1099511628211ull;
    };
    image->flush();
    mix(static_cast<std::uint64_t>(image->get_width()));
    mix(static_cast<std::uint64_t>(image->get_height()));
    const unsigned char* data = image->get_data();
    for (int y = 0; y < image->get_height(); ++y)
        for (int x = 0; x < image->get_width() * 4; ++x)
            mix(data[static_cast<std::size_t>(y) * image->get_stride() + x]);
    char text[40];
    std::snprintf(text, sizeof text, "corvalune-status-%016llx", static_cast<unsigned long long>(hash));
    return text;
}

std::string StatusItemController::writeIcon(const StatusItemIcon::Image& mark)
{
    auto icon = tinted(mark);
    std::string name = iconName(icon);
    auto folder = iconFolder();
    makeOwnFolders(folder);
    auto file = folder / (name + ".png");
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        std::string png;
        try {
            icon->write_to_png_stream([&png](const unsigned char* data, unsigned int length) {
                png.append(reinterpret_cast<const char*>(data), length);
                return CAIRO_STATUS_SUCCESS;
            });
            error = writeFileAtomically(file, png, 0600);
        } catch (const std::exception&) {
            error = std::make_error_code(std::errc::io_error);
        }
        if (error) Log::error("Tray: could not write the icon to " + file.string() + ": " + error.message());
    }
    return name;
}

} // namespace corvalune::app
