// The Terminal page in a window of its own, with the real daemon client, phone-access controller and
// pairing dialog, for the end-to-end test. The test installs it signed as the app beside the real
// daemon and talks to it over standard input, one answer line per command:
//   where <access|pair|remove>   the screen point at the middle of that control, "at X Y", or "none"
//   state                        one JSON line: the switch, the status text, the rows, the dialogs, and how
//                                many times each control asked for by `where` has been clicked
//   tab                          opens a shell tab in the daemon and answers its identifier
// The test clicks and types with xdotool like a user.

#include "Corvalune/phones/RemoteAccess.hpp"
#include "Corvalune/terminal/TermClient.hpp"
#include "Corvalune/window/PairingPrompt.hpp"
#include "Corvalune/window/TerminalSettings.hpp"
#include "platform/Log.hpp"
#include "protocol/Records.hpp"

#include <gdk/gdkx.h>
#include <gdkmm/screen.h>
#include <glibmm/iochannel.h>
#include <glibmm/main.h>
#include <glibmm/miscutils.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/main.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/window.h>
#include <nlohmann/json.hpp>

#include <gtkmm/button.h>
#include <gtkmm/switch.h>

#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace corvalune::app {
// Runs the settings page in a GTK main loop and answers text commands from standard input on that
// same loop, so the commands can touch widgets directly. The main function builds a Driver, puts
// its prompt and daemon subscription in place, starts remote access and shows the page. A watch on
// standard input then hands each line to `answer`, which picks the command. Asking where a control
// is also starts counting its clicks, and the state line reports those counts. A caller waits for
// "ready" before the first command, and closing the input ends the program.
extern const char* const windowCss;
} // namespace corvalune::app

using namespace corvalune;
using namespace corvalune::app;

namespace {

// Adds three offsets: half the widget's size, its place in the toplevel, and the toplevel's origin
// on the screen. A 100 by 30 button at (20, 40) in a window at (5, 7) gives (75, 62). Null or
// unmapped widgets give nothing, because they have no place to click.
std::optional<std::pair<int, int>> middleOf(Gtk::Widget* widget)
{
    if (!widget || !widget->get_mapped() || !widget->get_visible()) return std::nullopt;
    auto* top = widget->get_toplevel();
    int x = 0, y = 0;
    if (!widget->translate_coordinates(*top, widget->get_allocated_width() / 2, widget->get_allocated_height() / 2, x,
                                       y))
        return std::nullopt;
    int ox = 0, oy = 0;
    top->get_window()->get_origin(ox, oy);
    return std::make_pair(ox + x, oy + y);
}

unsigned long xid(Gtk::Window& window)
{
    auto gdk = window.get_window();
    // Zero stands for a window not yet realized; the state line uses the same zero for a dialog
    // that is not up.
    return gdk ? GDK_WINDOW_XID(gdk->gobj()) : 0;
}

struct Driver {
    Gtk::Window window;
    std::shared_ptr<PairingPrompt> prompt;
    std::unique_ptr<TerminalSettings> page;
    int daemonPid = 0;
    std::map<std::string, int> clicks;

    // Counts the clicks a control receives, so that the test knows its click landed.
    void watchClicks(const std::string& name, Gtk::Widget* target)
    {
        // The mark sits on the widget itself, so asking repeatedly connects one handler and a
        // click counts once. A new button later found under the same name carries no mark, gets
        // its own handler and continues the same count.
        if (!target || g_object_get_data(G_OBJECT(target->gobj()), "corvalune-watched")) return;
        g_object_set_data(G_OBJECT(target->gobj()), "corvalune-watched", GINT_TO_POINTER(1));
        if (auto* button = dynamic_cast<Gtk::Button*>(target)) {
            button->signal_clicked().connect([this, name] { ++clicks[name]; });
        } else if (auto* toggle = dynamic_cast<Gtk::Switch*>(target)) {
            // A switch has no clicked signal, so a change of its active property is counted
            // instead, including a change made by code.
            toggle->property_active().signal_changed().connect([this, name] { ++clicks[name]; });
        }
    }

    PhoneRowView* row(const std::string& prefix)
    {
        // The first row whose id starts with the prefix wins, so "phone:" means the first paired
        // phone in page order.
        for (auto* view : page->phone->rowViews())
            if (view->row().id.rfind(prefix, 0) == 0) return view;
        return nullptr;
    }

    std::string where(const std::string& name)
    {
        Gtk::Widget* target = nullptr;
        if (name == "access") target = &page->phone->accessSwitch();
        if (name == "pair")
            if (auto* view = row("pairing")) target = &view->button();
        if (name == "remove")
            if (auto* view = row("phone:")) target = &view->button();
        // Connected before the position is answered, so the click made at that position is already
        // counted. An unknown name or absent row leaves the target null, which ends in "none".
        watchClicks(name, target);
        // Bring the control into view first.
        if (target && target->get_mapped()) {
            int x = 0, y = 0;
            target->translate_coordinates(page->column(), 0, 0, x, y);
            // Leaves about 200 pixels above the control: y 500 scrolls to 300, y 120 to 0. The
            // pending events then run so that the position measured below is the one after
            // scrolling.
            page->get_vadjustment()->set_value(std::max(0, y - 200));
            while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
        }
        auto point = middleOf(target);
        if (!point) return "none";
        return "at " + std::to_string(point->first) + " " + std::to_string(point->second);
    }

    std::string state()
    {
        nlohmann::json out;
        out["access"] = page->phone->accessSwitch().get_active();
        out["daemonPid"] = daemonPid;
        nlohmann::json rows = nlohmann::json::array();
        for (auto* view : page->phone->rowViews()) {
            rows.push_back(view->title().get_text());
            // Without a status row the key is left out altogether, so a reader needs a default for
            // it.
            if (view->row().id == "status") out["status"] = std::string(view->value().get_text());
        }
        out["rows"] = rows;
        auto* dialog = prompt->dialog();
        out["dialog"] = dialog && dialog->get_mapped() ? std::string(dialog->property_text().get_value()) : "";
        // This is focus within the dialog only. Whether the dialog's window has the keyboard is a
        // separate question, which the window id below lets the test check.
        out["dialogFocus"] = dialog && prompt->codeField() && prompt->codeField()->is_focus();
        out["dialogWindow"] = dialog && dialog->get_mapped() ? xid(*dialog) : 0;
        auto* alert = prompt->mismatchAlert();
        out["mismatchWindow"] = alert && alert->get_mapped() ? xid(*alert) : 0;
        out["mismatch"] = alert && alert->get_mapped() ? std::string(alert->property_text().get_value()) : "";
        out["clicks"] = clicks;
        // Dumped without indentation, and line breaks inside texts are escaped, so the answer
        // stays on one line.
        return out.dump();
    }

    std::string tab()
    {
        // The identifier is chosen here and answered without waiting for the daemon, so the tab
        // may not exist yet when the caller reads it.
        Uuid id = Uuid::random();
        TermProtocol::CreateRequest request;
        request.executable = "/bin/sh";
        // A leading dash in the program name makes the shell a login shell.
        request.argv0 = "-sh";
        request.directory = std::string(Glib::get_home_dir());
        request.environment = {"HOME=" + std::string(Glib::get_home_dir()), "PATH=/usr/bin:/bin",
                               "TERM=xterm-256color"};
        request.size = {80, 24};
        TermClient::shared().send(TermProtocol::makeFrame(TermProtocol::Kind::create, id, request));
        return id.string();
    }

    std::string answer(const std::string& line)
    {
        if (line.rfind("where ", 0) == 0) return where(line.substr(6));
        if (line == "state") return state();
        if (line == "tab") return tab();
        // Unknown commands are answered too, so the caller is not left waiting for a line.
        return "unknown";
    }
};

} // namespace

int main(int argc, char** argv)
{
    Log::setCategory("app");
    Gtk::Main main(argc, argv);
    auto css = Gtk::CssProvider::create();
    css->load_from_data(windowCss);
    Gtk::StyleContext::add_provider_for_screen(Gdk::Screen::get_default(), css,
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

    // Lives until the process ends, because the callbacks below capture the bare pointer.
    auto* driver = new Driver;
    driver->prompt = std::make_shared<PairingPrompt>([driver]() -> Gtk::Window* { return &driver->window; });
    RemoteAccess::setSharedPrompter(driver->prompt);
    auto& client = TermClient::shared();
    // Subscribed before remote access starts, so that an early welcome is not missed. A later
    // welcome replaces the process id; one that does not decode leaves it as it was.
    client.subscribe({TermProtocol::Kind::welcome}, [driver](const TermProtocol::Frame& frame) {
        if (auto welcome = TermProtocol::decode<TermProtocol::Welcome>(frame.payload)) driver->daemonPid = welcome->pid;
    });
    RemoteAccess::shared().start();

    TerminalSettings::Options options;
    options.phone.hasTailnet = false;
    driver->page = std::make_unique<TerminalSettings>(TerminalPreferences::shared(), RemoteAccess::shared(), options);
    driver->window.set_title("Corvalune Terminal");
    driver->window.set_default_size(640, 900);
    driver->window.move(0, 0);
    driver->window.add(*driver->page);
    driver->window.show_all();

    auto input = Glib::IOChannel::create_from_fd(0);
    Glib::signal_io().connect(
        [driver, input](Glib::IOCondition condition) {
            // Input that is still readable is read even when the hang-up is reported with it; a
            // hang-up or error alone quits.
            if (!(condition & Glib::IO_IN)) {
                Gtk::Main::quit();
                return false;
            }
            Glib::ustring line;
            if (input->read_line(line) != Glib::IO_STATUS_NORMAL) {
                Gtk::Main::quit();
                return false;
            }
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
            // The flush matters: standard output to a pipe is buffered, and the test would wait
            // for an answer still held here.
            std::cout << driver->answer(text) << std::endl;
            return true;
        },
        input, Glib::IO_IN | Glib::IO_HUP | Glib::IO_ERR);
    std::cout << "ready" << std::endl;
    Gtk::Main::run();
    return 0;
}
