#pragma once
// Watches for a panel that shows the tray item: the StatusNotifier watcher on the session bus, or the
// XEmbed tray's selection on the X screen. With neither, it says so once in the log and publishes it
// (trayHostMissing) for the Home page; when a host comes, the note goes. Main thread only.

#include <gio/gio.h>

namespace corvalune::app {

class TrayHostWatch {
public:
    TrayHostWatch();
    ~TrayHostWatch();
    TrayHostWatch(const TrayHostWatch&) = delete;
    TrayHostWatch& operator=(const TrayHostWatch&) = delete;

    // Whether a classic tray owns its selection on the default X screen.
    static bool hasXEmbedTray();

private:
    static void appeared(GDBusConnection*, const gchar*, const gchar*, gpointer self);
    static void vanished(GDBusConnection*, const gchar*, gpointer self);

    guint watch_ = 0;
    bool logged_ = false;
};

} // namespace corvalune::app
