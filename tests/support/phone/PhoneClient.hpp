#pragma once
// A phone for tests: TLS 1.3 (or an older version when asked) and WebSocket framing with Boost.Beast,
// written apart from the daemon's code. It sees the server's certificate like a real phone and works
// out the pairing code from it, so a test can check the daemon's code against its own.
//
// Owned by the phone-access tests (tests/remote). Every wait has a limit; nothing here asserts.

#include <utility> // before any Boost header (Boost 1.74 Asio under C++20)

#include "protocol/Records.hpp"
#include "protocol/TermProtocol.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace corvalune::test {

class PhoneClient {
public:
    struct Options {
        // Offer only TLS 1.2, as an old client would.
        bool tls12Only = false;
        // Connect from this local address (127.0.0.x), so tests can play several hosts.
        std::string sourceAddress;
        std::string host = "127.0.0.1";
    };

    enum class Closed { no, yes };

    explicit PhoneClient(std::uint16_t port) : PhoneClient(port, Options{}) {}
    PhoneClient(std::uint16_t port, Options options);
    ~PhoneClient();

    // TCP only; the handshakes follow in handshake().
    bool connectTcp();
    // TLS and WebSocket handshakes; false with `error()` set on failure.
    bool handshake();
    bool connect() { return connectTcp() && handshake(); }
    const std::string& error() const { return error_; }

    // SHA-256 of the certificate the server presented (DER).
    const Bytes& fingerprint() const { return fingerprint_; }
    std::string certificateSubject() const { return subject_; }
    std::string negotiatedVersion() const;

    bool send(const TermProtocol::Frame& frame);
    // Any bytes as one binary message.
    bool sendMessage(const Bytes& message);

    // The next frame, or none after `timeout` or when the connection ended.
    std::optional<TermProtocol::Frame> receive(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Frames until one of `kind` arrives (others are skipped); none on time-out or end.
    std::optional<TermProtocol::Frame> receiveKind(TermProtocol::Kind kind,
                                                   std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // True when the server ends the connection within `timeout` (any frames before are discarded);
    // `frames` counts what arrived first.
    bool waitClosed(std::chrono::milliseconds timeout, int* frames = nullptr);
    bool isClosed() const { return closed_; }
    // True when the server answers a WebSocket ping within `timeout`: the connection was still open when
    // the server read the ping, and nothing (no frame, no close) came before the answer.
    bool answersPing(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // The WebSocket close code the server sent, when it sent one.
    std::optional<int> closeCode() const { return closeCode_; }
    // Ends the connection abruptly.
    void drop();

    // Pairing, driven step by step by the test.
    struct PairingExchange {
        std::string commit;
        Bytes phoneNonce;
        Bytes macNonce;
        std::string code; // computed here from the certificate and both nonces
        bool commitMatches = false;
    };
    // The code a phone shows, worked out here apart from the daemon's code so that a wrong formula on
    // either side shows: SHA-256 over fingerprint, phone nonce and computer nonce in that order, the
    // first four digest bytes big-endian, modulo 1,000,000, as six digits with leading zeros.
    static std::string pairingCode(const Bytes& fingerprint, const Bytes& phoneNonce, const Bytes& macNonce);
    // pairRequest, then waits for pairCommit; none when something else came (see `lastFrame`).
    std::optional<std::string> requestPairing(const std::string& phoneName);
    // pairNonce with a fresh 32-byte nonce, then waits for pairReveal and computes the code.
    std::optional<PairingExchange> sendNonce(const std::string& commit);
    // Waits for pairResult.
    std::optional<TermProtocol::PairResult> pairResult(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    std::optional<TermProtocol::PairResult> authenticate(const std::string& token);
    const std::optional<TermProtocol::Frame>& lastFrame() const { return last_; }

private:
    using Stream = boost::beast::websocket::stream<boost::beast::ssl_stream<boost::beast::tcp_stream>>;
    // Runs the context until `done` or the deadline; cancels the socket on time-out.
    bool runUntil(const bool& done, std::chrono::milliseconds timeout);
    // Starts a read unless one is in flight.
    void startRead();

    std::uint16_t port_;
    Options options_;
    boost::asio::io_context context_;
    boost::asio::ssl::context tls_;
    std::unique_ptr<Stream> stream_;
    boost::beast::flat_buffer buffer_;
    Bytes fingerprint_;
    std::string subject_;
    std::string error_;
    bool closed_ = false;
    std::optional<int> closeCode_;
    std::optional<TermProtocol::Frame> last_;
    // A receive still in flight after a time-out; the next receive collects its result first.
    bool reading_ = false;
    bool readDone_ = false;
    boost::beast::error_code readError_;
};

} // namespace corvalune::test
