#pragma once
// The app's side of the daemon client: the one connection, its frames and the tabs' output sinks. Each
// part of the app subscribes to the frame kinds it handles and to the connection's coming and going.

#include "protocol/TermProtocol.hpp"

#include <sigc++/sigc++.h>

#include <functional>
#include <vector>

namespace corvalune::app {

class DaemonLink {
public:
    using Frame = TermProtocol::Frame;
    using Kind = TermProtocol::Kind;
    using FrameHandler = std::function<void(const Frame&)>;
    // Called on the client's read thread with one `output` payload.
    using OutputSink = std::function<void(ByteView)>;

    virtual ~DaemonLink() = default;

    // True when connected on return; may start the daemon when `start` (blocking up to about 2 s).
    virtual bool connect(bool start) = 0;

    // How a connection asked for without waiting stands on return.
    enum class Connecting {
        connected,
        // Nothing answers and nothing was started.
        failed,
        // The daemon is starting: `done` runs later on the main thread with the outcome.
        pending,
    };
    using ConnectDone = std::function<void(bool connected)>;
    // Like connect(), but never waits for a daemon to start: it is started (or a start already under way
    // is joined, with or without `start`) and the answer comes to `done`, which is called only for
    // `pending`. Main thread. This default is for links whose connect never waits.
    virtual Connecting connectAsync(bool start, ConnectDone done)
    {
        (void)done;
        return connect(start) ? Connecting::connected : Connecting::failed;
    }
    virtual bool isConnected() const = 0;
    // Queues a frame; dropped while not connected, and dropped with an error logged when over the frame
    // limit (raw bytes are split with Frame::chunked first). Any thread.
    virtual void send(const Frame& frame) = 0;
    // Ends the connection without reporting it (frames already queued are still written).
    virtual void disconnect() = 0;

    virtual void setSink(const Uuid& session, OutputSink sink) = 0;
    virtual void removeSink(const Uuid& session) = 0;

    // Main-thread subscriptions, any number of each; one lasts until its connection is disconnected.
    // Frames of a kind nobody subscribed to are dropped.
    sigc::connection subscribe(std::vector<Kind> kinds, FrameHandler handler);
    sigc::connection onConnect(std::function<void()> handler);
    sigc::connection onDisconnect(std::function<void()> handler);

protected:
    // An implementation reports through these, on the main thread.
    void publishFrame(const Frame& frame) { frames_.emit(frame); }
    void publishConnect() { connected_.emit(); }
    void publishDisconnect() { disconnected_.emit(); }

private:
    sigc::signal<void(const Frame&)> frames_;
    sigc::signal<void()> connected_;
    sigc::signal<void()> disconnected_;
};

} // namespace corvalune::app
