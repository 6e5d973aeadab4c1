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
#include <optional>
#include <stdexcept>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>

namespace corvalune::app {
namespace {

// The old X tray's icon (the indicator's fallback where no StatusNotifier host runs), made here in place of
// the indicator library's own. The library names its status icon right after making it, and on GTK 3 a
// status icon is shown as it is made: naming it (as hiding and showing it again) unrealizes and realizes
// its window, the tray docks a window that is then destroyed and maps the new one, which GDK has not
// mapped itself, and GDK logs "Gdk-CRITICAL ... gdk_window_thaw_toplevel_updates: assertion ... failed" on
// every start. This one keeps the window class GTK gives it (the app's, set at start-up) and is never
// hidden and shown again; it follows the indicator's icon, title and status as the library's does.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
void showOldTrayIcon(AppIndicator* indicator, GtkStatusIcon* icon)
{
    if (const char* name = app_indicator_get_icon(indicator)) {
        // The picture tinted for the panel beside the symbolic icon, as the library looks for it.
        const char* folder = app_indicator_get_icon_theme_path(indicator);
        const std::string panel = std::string(folder ? folder : "") + "/" + name + "-panel.png";
        if (folder && ::access(panel.c_str(), R_OK) == 0) {
            gtk_status_icon_set_from_file(icon, panel.c_str());
        } else {
            gtk_status_icon_set_from_icon_name(icon, name);
        }
    }
    if (const char* title = app_indicator_get_title(indicator)) gtk_status_icon_set_title(icon, title);
    gtk_status_icon_set_visible(icon, app_indicator_get_status(indicator) != APP_INDICATOR_STATUS_PASSIVE);
}

void popUpIndicatorMenu(GtkStatusIcon* icon, guint button, guint32 time, AppIndicator* indicator)
{
    if (GtkMenu* menu = app_indicator_get_menu(indicator))
        gtk_menu_popup(menu, nullptr, nullptr, gtk_status_icon_position_menu, icon, button, time);
}

GtkStatusIcon* makeOldTrayIcon(AppIndicator* indicator)
{
    GtkStatusIcon* icon = gtk_status_icon_new();
    auto follow = +[](AppIndicator* from, gpointer icon) { showOldTrayIcon(from, GTK_STATUS_ICON(icon)); };
    auto followText =
        +[](AppIndicator* from, const char*, gpointer icon) { showOldTrayIcon(from, GTK_STATUS_ICON(icon)); };
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON, G_CALLBACK(follow), icon);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_ICON_THEME_PATH, G_CALLBACK(followText), icon);
    g_signal_connect(indicator, APP_INDICATOR_SIGNAL_NEW_STATUS, G_CALLBACK(followText), icon);
    g_signal_connect(icon, "popup-menu", G_CALLBACK(+[](GtkStatusIcon* from, guint button, guint time, gpointer data) {
                         popUpIndicatorMenu(from, button, time, APP_INDICATOR(data));
                     }),
                     indicator);
    g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon* from, gpointer data) {
                         popUpIndicatorMenu(from, 1, gtk_get_current_event_time(), APP_INDICATOR(data));
                     }),
                     indicator);
    showOldTrayIcon(indicator, icon);
    return icon;
}

// A StatusNotifier host appeared (or the indicator goes): the old tray's icon goes.
void dropOldTrayIcon(AppIndicator* indicator, GtkStatusIcon* icon)
{
    g_signal_handlers_disconnect_by_data(indicator, icon);
    gtk_status_icon_set_visible(icon, FALSE);
    g_object_unref(icon);
}
G_GNUC_END_IGNORE_DEPRECATIONS

// Writes the icon in one step, so a tray host never reads half of it.
bool writeIconFile(const std::filesystem::path& file, std::string_view bytes)
{
    const std::error_code error = writeFileAtomically(file, bytes, 0600);
    if (error) Log::error("Tray: could not write the icon to " + file.string() + ": " + error.message());
    return !error;
}

std::string pngBytes(const Cairo::RefPtr<Cairo::ImageSurface>& image)
{
    std::string png;
    image->write_to_png_stream([&png](const unsigned char* data, unsigned int length) {
        png.append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
    });
    return png;
}

// The average relative luminance of a window's pixels on a grid, or none when they cannot be read.
std::optional<double> windowLuminance(Display* x, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, window, &attributes) || attributes.map_state != IsViewable || attributes.width <= 0 ||
        attributes.height <= 0)
        return std::nullopt;
    XImage* image = XGetImage(x, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    auto channel = [](unsigned long pixel, unsigned long mask) {
        if (!mask) return 0.0;
        const int shift = __builtin_ctzl(mask);
        return static_cast<double>((pixel & mask) >> shift) / static_cast<double>(mask >> shift);
    };
    double sum = 0;
    int samples = 0;
    const int stepX = std::max(1, attributes.width / 32), stepY = std::max(1, attributes.height / 32);
    for (int y = 0; y < attributes.height; y += stepY)
        for (int px = 0; px < attributes.width; px += stepX) {
            const unsigned long pixel = XGetPixel(image, px, y);
            sum += 0.2126 * channel(pixel, image->red_mask) + 0.7152 * channel(pixel, image->green_mask) +
                   0.0722 * channel(pixel, image->blue_mask);
            ++samples;
        }
    XDestroyImage(image);
    return samples ? std::optional<double>(sum / samples) : std::nullopt;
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
    iconName_ = writeIcon(StatusItemIcon::loadArtwork());
    const std::string folder = iconFolder().string();
    // The indicator's classic tray-icon fallback looks for its icon folder in the icon theme's search path
    // and reads past the end of that list when the folder is missing; listing it first avoids the crash.
    if (GtkIconTheme* theme = gtk_icon_theme_get_default()) gtk_icon_theme_append_search_path(theme, folder.c_str());
    // That fallback is an X11 tray icon: on any other display it fails on its first use. There only a
    // StatusNotifier host (KDE's panel, waybar, swaybar) shows the item. On X11 it is made here.
    auto* indicatorClass = static_cast<AppIndicatorClass*>(g_type_class_ref(APP_INDICATOR_TYPE));
    if (GdkDisplay* display = gdk_display_get_default(); display && !GDK_IS_X11_DISPLAY(display)) {
        indicatorClass->fallback = nullptr;
    } else {
        indicatorClass->fallback = makeOldTrayIcon;
        indicatorClass->unfallback = dropOldTrayIcon;
    }
    g_type_class_unref(indicatorClass);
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
    // Only the music side gives the menu a sleep timer; without one there is no entry to keep up.
    if (!sleepTimerState) return;
    if (!sleepTimerItem_) buildSleepTimerItem();
    SleepTimerState state = sleepTimerState();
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

StatusItemIcon::PanelStyle StatusItemController::panelStyle()
{
    StatusItemIcon::PanelStyle style;
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return style;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    const Window tray = XGetSelectionOwner(x, XInternAtom(x, selection.c_str(), False));
    if (tray == None) return style;
    // The tray may go away while it is read.
    gdk_x11_display_error_trap_push(display);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(x, tray, XInternAtom(x, "_NET_SYSTEM_TRAY_COLORS", False), 0, 12, False, XA_CARDINAL, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        // Foreground, error, warning and success colours, 16 bits a channel.
        if (type == XA_CARDINAL && format == 32 && count >= 3) {
            const auto* values = reinterpret_cast<const unsigned long*>(data);
            style.foreground = StatusItemIcon::Tint{(values[0] & 0xFFFF) / 65535.0, (values[1] & 0xFFFF) / 65535.0,
                                                    (values[2] & 0xFFFF) / 65535.0};
        }
        XFree(data);
    }
    if (!style.foreground) style.backgroundLuminance = windowLuminance(x, tray);
    gdk_x11_display_error_trap_pop_ignored(display);
    return style;
}

std::string StatusItemController::writeIcon(const StatusItemIcon::Image& artwork)
{
    // Hosts that read the indicator's icon name paint the symbolic icon in the panel's colour; the old
    // tray's fallback first looks for the name with "-panel", which is tinted here to suit the panel.
    const auto fine = StatusItemIcon::make(artwork, StatusItemIcon::outlineHeight);
    const auto mark = StatusItemIcon::make(artwork);
    std::string name = iconName(fine) + "-symbolic";
    auto folder = iconFolder();
    makeOwnFolders(folder);
    std::error_code error;
    auto symbolic = folder / (name + ".svg");
    if (!std::filesystem::exists(symbolic, error)) writeIconFile(symbolic, StatusItemIcon::symbolicSvg(fine));
    auto panel = StatusItemIcon::tinted(mark, StatusItemIcon::tintFor(panelStyle()));
    try {
        writeIconFile(folder / (name + "-panel.png"), pngBytes(panel));
    } catch (const std::exception& failure) {
        Log::error(std::string("Tray: could not draw the icon: ") + failure.what());
    }
    return name;
}

} // namespace corvalune::app
