#pragma once
// The tab model's side of the daemon client: the one connection, its frames and the tabs' output sinks.

#include "protocol/TermProtocol.hpp"

#include <functional>

namespace corvalune::app {

class DaemonLink {
public:
    using Frame = TermProtocol::Frame;
    // Called on the client's read thread with one `output` payload.
    using OutputSink = std::function<void(ByteView)>;

    virtual ~DaemonLink() = default;

    // True when connected on return; may start the daemon when `start` (blocking up to about 2 s).
    virtual bool connect(bool start) = 0;
    virtual bool isConnected() const = 0;
    // Queues a frame; dropped while not connected, and dropped with an error logged when over the frame
    // limit (raw bytes are split with Frame::chunked first). Any thread.
    virtual void send(const Frame& frame) = 0;
    // Ends the connection without reporting it (frames already queued are still written).
    virtual void disconnect() = 0;

    virtual void setSink(const Uuid& session, OutputSink sink) = 0;
    virtual void removeSink(const Uuid& session) = 0;

    // Main-thread handlers; each replaces any earlier one.
    virtual void setOnFrame(std::function<void(const Frame&)> handler) = 0;
    virtual void setOnConnect(std::function<void()> handler) = 0;
    virtual void setOnDisconnect(std::function<void()> handler) = 0;
};

} // namespace corvalune::app
