// bin/corvalune-terminal: what people, desktop entries and key bindings run. A command line that only asks
// the running app for an action is handed over on the session bus by this small program; anything else (no
// app running, other options, the app gone meanwhile) becomes the app itself by exec, with the same
// arguments, environment and process id. It links neither the toolkit nor GIO: GIO is loaded only to hand an
// action over, so a plain start pays for little more than the exec.

#include "Corvalune/app/RunningApp.hpp"
#include "Corvalune/shell/DisplayBackend.hpp"

#include "platform/AppLocation.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <type_traits>

namespace {

using corvalune::app::RunningApp::GioCalls;

// GIO's calls looked up in the library; none when it or one of them is missing.
std::optional<GioCalls> loadGio()
{
    void* library = ::dlopen("libgio-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return std::nullopt;
    GioCalls calls{};
    bool found = true;
    auto find = [&](auto& call, const char* name) {
        void* symbol = ::dlsym(library, name);
        found = found && symbol;
        call = reinterpret_cast<std::remove_reference_t<decltype(call)>>(symbol);
    };
    find(calls.busGetSync, "g_bus_get_sync");
    find(calls.callSync, "g_dbus_connection_call_sync");
    find(calls.variantNew, "g_variant_new");
    find(calls.variantGet, "g_variant_get");
    find(calls.variantUnref, "g_variant_unref");
    find(calls.variantNewString, "g_variant_new_string");
    find(calls.variantNewArray, "g_variant_new_array");
    find(calls.builderInit, "g_variant_builder_init");
    find(calls.builderAdd, "g_variant_builder_add");
    find(calls.objectUnref, "g_object_unref");
    if (!found) return std::nullopt;
    return calls;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace corvalune;
    using namespace corvalune::app;
    if (RunningApp::onlyAsksForAnAction(argc, argv)) {
        if (auto gio = loadGio()) {
            // The same token the app would pass on: the compositor is asked only when a Wayland token is there.
            const std::string token = RunningApp::activationToken([] {
                return DisplayBackend::choose(DisplayBackend::currentSession()).kind == DisplayBackend::Kind::wayland;
            });
            if (RunningApp::forwarded(*gio, argc, argv, token)) return 0;
        }
    }
    const std::string app =
        (AppLocation::prefixOf(AppLocation::ownExecutable()) / AppLocation::helperFolder / AppLocation::programName)
            .string();
    ::execv(app.c_str(), argv);
    std::fprintf(stderr, "corvalune-terminal: cannot start %s: %s\n", app.c_str(), std::strerror(errno));
    return 127;
}
