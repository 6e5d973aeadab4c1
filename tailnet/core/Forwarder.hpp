#pragma once
// Relays every connection that arrives on the node's tailnet side to the target, byte for byte.

#include <utility>

#include <boost/asio/io_context.hpp>

#include "tailnet/core/ByteStream.hpp"

#include <chrono>
#include <memory>
#include <string>

namespace corvalune::tailnet {

class Forwarder : public std::enable_shared_from_this<Forwarder> {
public:
    static constexpr std::chrono::seconds connectTimeout{5};

    Forwarder(boost::asio::io_context& io, std::unique_ptr<TailnetListener> listener, std::string target);

    // Starts the accept loop. An accept error ends it quietly; the program goes on without forwarding.
    void begin();
    void close();

private:
    void doAccept();
    void onAccept(boost::system::error_code error, std::unique_ptr<ByteStream> connection);

    boost::asio::io_context& io_;
    std::unique_ptr<TailnetListener> listener_;
    std::string target_;
};

// Splits "host:port" (an IPv6 host in brackets) into its parts; false when there is no port.
bool splitHostPort(const std::string& text, std::string& host, std::string& port);

} // namespace corvalune::tailnet
