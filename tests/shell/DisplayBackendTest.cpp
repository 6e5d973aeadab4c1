// The display backend chosen at start: GDK's Wayland backend only where the compositor can carry the
// island as a layer surface, X11 everywhere else; and the compositor's globals read from a live display.

#include "Corvalune/shell/DisplayBackend.hpp"

#include <gtest/gtest.h>

#include <wayland-server-core.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace corvalune::app {
namespace {

using Kind = DisplayBackend::Kind;
using Globals = std::optional<std::vector<std::string>>;

struct Case {
    const char* name;
    std::string waylandDisplay;
    std::string gdkBackend;
    // Unset and empty mean different things: no value says that the compositor could not be asked,
    // an empty list that it answered and offers nothing. Both lead to X11, but with different
    // reasons.
    Globals globals;
    Kind expected;
    // Only a fragment of the reason is matched, so the rest of the sentence can change without
    // breaking the table.
    const char* reasonPart;
};

TEST(DisplayBackend, ChoosesWaylandOnlyWhereTheLayerShellIsOffered)
{
    const std::vector<std::string> wlroots = {"wl_compositor", "wl_seat", "zwlr_layer_shell_v1", "xdg_wm_base"};
    const std::vector<std::string> gnome = {"wl_compositor", "wl_seat", "xdg_wm_base", "gtk_shell1"};
    // A forced x11 wins even where the layer shell is offered, but a forced wayland does not
    // replace a missing one: with the gnome list the choice is still X11. An empty string stands
    // for a variable that is not set.
    const Case cases[] = {
        {"x11 session", "", "", std::nullopt, Kind::x11, "not a Wayland session"},
        {"wlroots", "wayland-1", "", wlroots, Kind::wayland, "offers the layer shell"},
        {"gnome on wayland", "wayland-0", "", gnome, Kind::x11, "no layer shell"},
        {"unreachable", "wayland-9", "", std::nullopt, Kind::x11, "cannot be reached"},
        {"forced x11", "wayland-1", "x11", wlroots, Kind::x11, "GDK_BACKEND asks for x11"},
        {"forced wayland", "wayland-1", "wayland", wlroots, Kind::wayland, "layer surface"},
        {"forced wayland, no shell", "wayland-0", "wayland", gnome, Kind::x11, "no layer shell"},
        {"empty compositor", "wayland-1", "", std::vector<std::string>{}, Kind::x11, "no layer shell"},
    };
    for (const Case& c : cases) {
        const DisplayBackend choice = DisplayBackend::choose({c.waylandDisplay, c.gdkBackend, c.globals});
        EXPECT_EQ(choice.kind, c.expected) << c.name;
        EXPECT_NE(choice.reason.find(c.reasonPart), std::string::npos) << c.name << ": " << choice.reason;
    }
    EXPECT_EQ((DisplayBackend{Kind::wayland, "why"}).logLine(), "Display: Wayland (why)");
    EXPECT_EQ((DisplayBackend{Kind::x11, "why"}).logLine(), "Display: X11 (why)");
}

// A compositor of the test's own that offers a layer shell global and nothing else.
TEST(DisplayBackend, ReadsTheGlobalsOfALiveCompositor)
{
    // A writable array, because mkdtemp puts the final name in place of the X characters.
    char folder[] = "/tmp/cv-wayland-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const char* previous = std::getenv("XDG_RUNTIME_DIR");
    // Copied before setenv, which may invalidate the pointer from getenv. Afterwards previous only
    // tells whether the variable was set, so that an unset one is removed again and not left
    // empty.
    const std::string saved = previous ? previous : "";
    // Must come before the socket is added: libwayland creates it in this folder, and clients look
    // up a display name there.
    setenv("XDG_RUNTIME_DIR", folder, 1);
    wl_display* server = wl_display_create();
    ASSERT_NE(server, nullptr);
    ASSERT_EQ(wl_display_add_socket(server, "cv-test"), 0);
    // A bare interface with a name and version 1 but no requests or events, enough for the global
    // to be announced.
    static const wl_interface layerShell = {"zwlr_layer_shell_v1", 1, 0, nullptr, 0, nullptr};
    ASSERT_NE(wl_global_create(server, &layerShell, 1, nullptr, nullptr), nullptr);
    wl_event_loop* loop = wl_display_get_event_loop(server);
    // The server is served on this thread only; the probes block on their own.
    std::atomic<bool> done = false;
    Globals globals;
    Globals missing;
    // The probe waits for answers that this thread has to serve, so running both on one thread
    // would hang. No socket named cv-absent exists in the fresh folder, which gives the
    // unreachable case.
    std::thread probing([&] {
        globals = DisplayBackend::probeGlobals("cv-test");
        missing = DisplayBackend::probeGlobals("cv-absent");
        // Set last, so the server keeps running until both probes have returned.
        done = true;
    });
    while (!done) {
        wl_display_flush_clients(server);
        // The 50 ms limit lets the loop look at done again even when no client sends anything.
        wl_event_loop_dispatch(loop, 50);
    }
    // After the join both results can be read here without a race, and no probe is left when the
    // server is destroyed.
    probing.join();
    wl_display_destroy(server);
    if (previous)
        setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder);

    ASSERT_TRUE(globals.has_value());
    EXPECT_EQ(*globals, std::vector<std::string>{"zwlr_layer_shell_v1"});
    EXPECT_FALSE(missing.has_value());
    // Ties both halves together: the globals just read from a live server are enough for choose to
    // pick Wayland.
    EXPECT_EQ(DisplayBackend::choose({"cv-test", "", globals}).kind, Kind::wayland);
}

} // namespace
} // namespace corvalune::app
