// A headless stand-in for the app: the real daemon client and tab model with headless views, driven by
// one command per line on standard input, answering each with one line on standard output. Staged as the
// app, so the daemon it starts admits it. Waits are bounded so a broken run ends instead of hanging.

#include "Corvalune/terminal/TermClient.hpp"
#include "Corvalune/terminal/TerminalSessions.hpp"
#include "HeadlessView.hpp"
#include "platform/Log.hpp"

#include <glib.h>
#include <sys/socket.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

using namespace corvalune;
using namespace corvalune::app;

namespace {

GMainLoop* loop = nullptr;

void reply(const std::string& line) { std::cout << line << std::endl; }

// Runs the main loop until `done` holds or 20 s pass. The loop sleeps until something arrives for it; a
// wake-up now and then keeps the limit when nothing does.
bool waitFor(const std::function<bool()>& done)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    guint wake = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() <= end) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return done();
}

std::shared_ptr<TerminalSession> tabAt(std::size_t index)
{
    const auto& list = TerminalSessions::shared().sessions.get();
    return index < list.size() ? list[index] : nullptr;
}

test::HeadlessView* viewAt(std::size_t index)
{
    auto tab = tabAt(index);
    return tab ? static_cast<test::HeadlessView*>(tab->view.get()) : nullptr;
}

// "\r" and "\n" in a typed text stand for the control characters.
std::string unescape(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'r' || text[i + 1] == 'n')) {
            out += text[i + 1] == 'r' ? '\r' : '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

void run(const std::string& line)
{
    std::istringstream in(line);
    std::string command;
    in >> command;
    auto& model = TerminalSessions::shared();
    auto rest = [&in] {
        std::string text;
        std::getline(in, text);
        if (!text.empty() && text.front() == ' ') text.erase(0, 1);
        return text;
    };
    std::size_t index = 0;

    if (command == "shell") {
        TerminalPreferences::shared().shellOverride = rest();
        reply("ok");
    } else if (command == "new") {
        // The tab shows at once; the answer waits until its shell was asked for (the daemon may be starting).
        auto tab = model.newSession(Uuid::random(), true);
        waitFor([&] { return !tab->awaitsDaemon; });
        reply("tab " + tab->id.string() + (tab->awaitsDaemon ? " waiting" : tab->isRunning ? " running" : " stopped"));
    } else if (command == "restore") {
        model.restore();
        reply("ok");
    } else if (command == "type" && in >> index) {
        auto view = viewAt(index);
        std::string text = unescape(rest());
        if (view && view->onInput) view->onInput(Bytes(text.begin(), text.end()));
        reply(view ? "ok" : "no tab");
    } else if (command == "paste" && in >> index) {
        // The whole file as one input, as a paste arrives from a view.
        std::ifstream file(rest(), std::ios::binary);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        auto view = viewAt(index);
        if (view && file.is_open() && view->onInput) view->onInput(Bytes(text.begin(), text.end()));
        reply(!view ? "no tab" : file.is_open() ? "ok" : "no file");
    } else if (command == "window" && in >> index) {
        int on = 0;
        in >> on;
        if (auto view = viewAt(index)) view->inWindow = on != 0;
        reply("ok");
    } else if (command == "wait" && in >> index) {
        std::string marker = rest();
        reply(waitFor([&] {
            auto v = viewAt(index);
            return v && v->fed.find(marker) != std::string::npos;
        })
                  ? "ok"
                  : "timeout");
    } else if (command == "waittabs" && in >> index) {
        reply(waitFor([&] { return model.sessions.get().size() == index; }) ? "ok" : "timeout");
    } else if (command == "waitprogram" && in >> index) {
        std::string name = rest();
        reply(waitFor([&] {
            auto t = tabAt(index);
            return t && t->program.get() == name;
        })
                  ? "ok"
                  : "timeout");
    } else if (command == "waitagent" && in >> index) {
        std::string state = rest();
        reply(waitFor([&] {
            auto t = tabAt(index);
            return t && t->agent.get().description() == state && TerminalStatus::shared().agent.get() == t->agent.get();
        })
                  ? "ok"
                  : "timeout");
    } else if (command == "tabs") {
        std::string out = "tabs";
        for (const auto& tab : model.sessions.get()) out += " " + tab->id.string();
        reply(out);
    } else if (command == "status") {
        const auto& status = TerminalStatus::shared();
        reply("status " + std::to_string(status.tabCount.get()) + " " + status.agent.get().description());
    } else if (command == "pid") {
        // The daemon at the other end of the socket.
        ucred peer{};
        socklen_t length = sizeof peer;
        int fd = TermClient::shared().fd();
        bool ok = fd >= 0 && getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0;
        reply(ok ? "pid " + std::to_string(peer.pid) : "pid none");
    } else if (command == "lose") {
        // The daemon's side of the socket goes away while the daemon keeps running.
        int fd = TermClient::shared().fd();
        if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
        reply("ok");
    } else if (command == "closeall") {
        // As the app quits: the frame is written on the client's write thread, so wait until it is out.
        TermClient::shared().send(TermProtocol::Frame(TermProtocol::Kind::closeAll, TermProtocol::noSession));
        const bool sent = TermClient::shared().flush(std::chrono::seconds(2));
        TermClient::shared().disconnect();
        reply(sent ? "ok" : "unsent");
    } else if (command == "quit") {
        if (TermClient::shared().isConnected()) TermClient::shared().flush(std::chrono::seconds(2));
        TermClient::shared().disconnect();
        reply("bye");
        g_main_loop_quit(loop);
    } else {
        reply("unknown " + line);
    }
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer)
{
    gchar* text = nullptr;
    gsize length = 0;
    GIOStatus status = g_io_channel_read_line(channel, &text, &length, nullptr, nullptr);
    if (status != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(loop);
        return G_SOURCE_REMOVE;
    }
    std::string line(text, length);
    g_free(text);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    run(line);
    return G_SOURCE_CONTINUE;
}

} // namespace

int main()
{
    std::signal(SIGPIPE, SIG_IGN);
    Log::setCategory("app");
    TerminalSessions::sharedViewFactory() = [](const TerminalViewOptions&) {
        return std::make_shared<test::HeadlessView>();
    };
    TerminalSessions::shared();
    loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);
    reply("ready");
    g_main_loop_run(loop);
    g_io_channel_unref(input);
    return 0;
}
