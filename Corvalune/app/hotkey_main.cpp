// corvalune-hotkey: holds the app's global shortcuts portal session. The portal refuses a caller whose
// /proc entries it cannot open, and the app is non-dumpable, so the app starts this small program instead:
// it binds Ctrl+Space through the portal, writes what was bound as one line, then "activated" for each
// press, and closes the session and exits when its standard input ends (the app let go of it, or is gone).

#include "Corvalune/shell/HotKeyPortal.hpp"

#include "platform/ProcessPrivacy.hpp"

#include <glib-unix.h>
#include <glib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

GMainLoop* loop = nullptr;

// A whole line to the app; the app gone ends this program too.
void say(const std::string& text)
{
    const std::string line = text + "\n";
    std::size_t written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, line.data() + written, line.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            g_main_loop_quit(loop);
            return;
        }
        written += static_cast<std::size_t>(n);
    }
}

} // namespace

int main()
{
    using corvalune::app::HotKeyPortal;
    // Started by a non-dumpable app: the portal must be able to look at this process.
    if (corvalune::ProcessPrivacy::sealed() && !corvalune::ProcessPrivacy::unseal())
        std::fprintf(stderr, "corvalune-hotkey: could not make the process dumpable\n");
    std::signal(SIGPIPE, SIG_IGN);
    loop = g_main_loop_new(nullptr, FALSE);
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        g_unix_signal_add(
            signal,
            [](gpointer) -> gboolean {
                g_main_loop_quit(loop);
                return G_SOURCE_REMOVE;
            },
            nullptr);
    g_unix_fd_add(
        STDIN_FILENO, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR),
        [](int fd, GIOCondition, gpointer) -> gboolean {
            char chunk[256];
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) return G_SOURCE_CONTINUE;
            if (n > 0) return G_SOURCE_CONTINUE; // the app sends nothing yet; its input ending is what counts
            g_main_loop_quit(loop);
            return G_SOURCE_REMOVE;
        },
        nullptr);
    {
        auto portal = HotKeyPortal::inProcess();
        portal->start(
            [] { say(HotKeyPortal::activatedLine()); },
            [](HotKeyPortal::Outcome outcome, const std::string& detail) { say(HotKeyPortal::line(outcome, detail)); });
        g_main_loop_run(loop);
    }
    g_main_loop_unref(loop);
    return 0;
}
