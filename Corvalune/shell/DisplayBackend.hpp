#pragma once
// Which of GDK's backends the app opens its display with. In a Wayland session whose compositor offers the
// layer shell (KWin, sway and the other wlroots compositors) the app is a native Wayland client and the
// island a layer surface: through Xwayland such a compositor places the island like any window, swallows
// clicks around it and hides the pointer over native windows. Everywhere else (X11 sessions, GNOME, which
// has no layer shell) the app stays on X11. Decided once, before the toolkit opens its display.

#include <optional>
#include <string>
#include <vector>

typedef struct _GtkWindow GtkWindow;

namespace corvalune::app {

struct DisplayBackend {
    enum class Kind { x11, wayland };
    Kind kind = Kind::x11;
    std::string reason;

    // The session as the process finds it.
    struct Session {
        std::string waylandDisplay; // WAYLAND_DISPLAY
        std::string gdkBackend; // GDK_BACKEND, when the user forces one
        // The compositor's globals; none when no connection could be made.
        std::optional<std::vector<std::string>> globals;
    };

    static constexpr const char* layerShellInterface = "zwlr_layer_shell_v1";

    static DisplayBackend choose(const Session& session);
    // This process's environment, and the compositor's globals when the session could be Wayland.
    static Session currentSession();
    // The interfaces the compositor named by `display` offers; none when it cannot be reached.
    static std::optional<std::vector<std::string>> probeGlobals(const std::string& display);
    // Chooses for this process and tells GDK; call before GDK opens its display.
    static DisplayBackend select();
    // "Display: Wayland (why)" for the log.
    std::string logLine() const;
    // Whether the island runs as a layer surface now (the display is Wayland and the shell is there).
    static bool islandIsLayerSurface();
    // Makes `window` one of the island's layer surfaces: on the overlay layer, hung from the top-left corner
    // (placed by its margins), reserving no room and taking no keyboard. Call before it is realized.
    static void hangIslandLayer(GtkWindow* window, const char* nameSpace);
};

} // namespace corvalune::app
