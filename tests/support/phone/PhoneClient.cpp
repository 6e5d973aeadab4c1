/*
 * Drives one client connection in blocking steps over asynchronous Asio operations: each step
 * starts an operation and runs the private io_context on the calling thread until a handler sets a
 * flag or a deadline passes. connectTcp() comes first, then handshake(), which also hashes the
 * server's certificate; pairing or authentication messages can follow. At most one read is in
 * flight, and its state lives in members so that a read left pending by a time-out is collected by
 * the next receive(). Handlers run only while one of these methods runs the context, so nothing
 * progresses between calls.
 */
#include "PhoneClient.hpp"

#include "protocol/Json.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace corvalune::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using Clock = std::chrono::steady_clock;

PhoneClient::PhoneClient(std::uint16_t port, Options options)
    : port_(port), options_(std::move(options)), tls_(asio::ssl::context::tls_client)
{
    // Any certificate is accepted here; handshake() records its hash, which then goes into the
    // pairing code.
    tls_.set_verify_mode(asio::ssl::verify_none);
    if (options_.tls12Only) {
        SSL_CTX_set_min_proto_version(tls_.native_handle(), TLS1_2_VERSION);
        SSL_CTX_set_max_proto_version(tls_.native_handle(), TLS1_2_VERSION);
    }
    // Built after the version limits, because a TLS stream takes its settings from the context
    // when it is created and would miss later changes.
    stream_ = std::make_unique<Stream>(beast::tcp_stream(context_), tls_);
}

PhoneClient::~PhoneClient() { drop(); }

// The three inputs are hashed as one continuous byte string, so their order matters. A failed
// digest step gives an empty string.
std::string PhoneClient::pairingCode(const Bytes& fingerprint, const Bytes& phoneNonce, const Bytes& macNonce)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool ok = context && EVP_DigestInit_ex(context, EVP_sha256(), nullptr) == 1 &&
                    EVP_DigestUpdate(context, fingerprint.data(), fingerprint.size()) == 1 &&
                    EVP_DigestUpdate(context, phoneNonce.data(), phoneNonce.size()) == 1 &&
                    EVP_DigestUpdate(context, macNonce.data(), macNonce.size()) == 1 &&
                    EVP_DigestFinal_ex(context, digest, &length) == 1 && length >= 4;
    EVP_MD_CTX_free(context);
    if (!ok) return {}; // matches no daemon code
    const std::uint32_t number = (std::uint32_t{digest[0]} << 24) | (std::uint32_t{digest[1]} << 16) |
                                 (std::uint32_t{digest[2]} << 8) | std::uint32_t{digest[3]};
    // Digest bytes 00 0F 42 4A give 1000010, the remainder is 10, and padding makes "000010". The
    // modulo keeps the text to six digits at most, so the padding length below cannot go negative.
    const std::string digits = std::to_string(number % 1000000u);
    return std::string(6 - digits.size(), '0') + digits;
}

// `done` is a reference because a handler run inside this loop changes it. On a time-out the
// operation is still pending, and a later run of the context may complete it.
bool PhoneClient::runUntil(const bool& done, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (!done) {
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // The context stops when it runs out of work, and a stopped one returns at once without
        // running handlers until it is restarted.
        if (context_.stopped()) context_.restart();
        context_.run_one_for(deadline - now);
    }
    return true;
}

bool PhoneClient::connectTcp()
{
    auto& socket = beast::get_lowest_layer(*stream_).socket();
    beast::error_code error;
    // Takes a numeric address only; no name is looked up.
    const auto target = asio::ip::make_address(options_.host, error);
    if (error) {
        error_ = error.message();
        return false;
    }
    // Opened by hand because bind needs an open socket, and the address family has to follow the
    // target. Port 0 in the bind lets the system pick the local port.
    socket.open(target.is_v6() ? tcp::v6() : tcp::v4(), error);
    if (!error && !options_.sourceAddress.empty()) {
        socket.bind(tcp::endpoint(asio::ip::make_address(options_.sourceAddress), 0), error);
    }
    if (error) {
        error_ = error.message();
        return false;
    }
    bool done = false;
    socket.async_connect(tcp::endpoint(target, port_), [&](beast::error_code e) {
        error = e;
        done = true;
    });
    if (!runUntil(done, std::chrono::seconds(10))) {
        error_ = "connect timed out";
        return false;
    }
    if (error) error_ = error.message();
    return !error;
}

bool PhoneClient::handshake()
{
    beast::error_code error;
    bool done = false;
    stream_->next_layer().async_handshake(asio::ssl::stream_base::client, [&](beast::error_code e) {
        error = e;
        done = true;
    });
    if (!runUntil(done, std::chrono::seconds(10))) {
        error_ = "TLS handshake timed out";
        return false;
    }
    if (error) {
        error_ = "TLS: " + error.message();
        return false;
    }
    // This call hands over a reference of its own, released by X509_free below. The hash is taken
    // before the WebSocket handshake, so the fingerprint is there even if that handshake fails.
    X509* certificate = SSL_get1_peer_certificate(stream_->next_layer().native_handle());
    if (certificate) {
        unsigned char* der = nullptr;
        // With a null pointer passed in, OpenSSL allocates the DER buffer itself, hence the
        // OPENSSL_free after hashing.
        int length = i2d_X509(certificate, &der);
        fingerprint_.assign(SHA256_DIGEST_LENGTH, 0);
        SHA256(der, static_cast<std::size_t>(length), fingerprint_.data());
        OPENSSL_free(der);
        char line[256] = {};
        X509_NAME_oneline(X509_get_subject_name(certificate), line, sizeof line);
        subject_ = line;
        X509_free(certificate);
    }
    done = false;
    stream_->binary(true);
    // A message above 64 MiB ends in a read error, which receive() treats as the end of the
    // connection.
    stream_->read_message_max(64u * 1024u * 1024u);
    stream_->async_handshake(options_.host, "/", [&](beast::error_code e) {
        error = e;
        done = true;
    });
    if (!runUntil(done, std::chrono::seconds(10))) {
        error_ = "WebSocket handshake timed out";
        return false;
    }
    if (error) {
        error_ = "WebSocket: " + error.message();
        return false;
    }
    return true;
}

std::string PhoneClient::negotiatedVersion() const
{
    return SSL_get_version(const_cast<Stream&>(*stream_).next_layer().native_handle());
}

// A read may be pending meanwhile, as Beast allows one read and one write at once. If it completes
// while the write is awaited, its result stays for receive().
bool PhoneClient::sendMessage(const Bytes& message)
{
    if (closed_) return false;
    beast::error_code error;
    bool done = false;
    stream_->async_write(asio::buffer(message), [&](beast::error_code e, std::size_t) {
        error = e;
        done = true;
    });
    if (!runUntil(done, std::chrono::seconds(20))) return false;
    return !error;
}

bool PhoneClient::send(const TermProtocol::Frame& frame) { return sendMessage(frame.body()); }

void PhoneClient::startRead()
{
    // Beast forbids two reads at once. The flag stays set even after the read completes, until
    // receive() takes the result, so an uncollected message is not lost to a new read.
    if (reading_) return;
    reading_ = true;
    readDone_ = false;
    stream_->async_read(buffer_, [this](beast::error_code e, std::size_t) {
        readError_ = e;
        readDone_ = true;
    });
}

std::optional<TermProtocol::Frame> PhoneClient::receive(std::chrono::milliseconds timeout)
{
    while (true) {
        if (closed_) return std::nullopt;
        startRead();
        // On a time-out `reading_` stays true, and the next call waits for this same read.
        if (!runUntil(readDone_, timeout)) return std::nullopt;
        reading_ = false;
        if (readError_) {
            closed_ = true;
            // An abrupt cut leaves the close code unset. A proper close without a code is recorded
            // as 0, so the two can be told apart.
            if (stream_->reason().code != websocket::close_code::none || readError_ == websocket::error::closed)
                closeCode_ = static_cast<int>(stream_->reason().code);
            return std::nullopt;
        }
        auto data = buffer_.data();
        auto frame =
            TermProtocol::Frame::fromBody(ByteView(static_cast<const std::uint8_t*>(data.data()), data.size()));
        // Reads append to this buffer, so it must be emptied or the next message would be parsed
        // behind this one.
        buffer_.consume(buffer_.size());
        if (frame) {
            last_ = frame;
            return frame;
        }
        // A message that is not a frame body is skipped, as a phone would.
    }
}

std::optional<TermProtocol::Frame> PhoneClient::receiveKind(TermProtocol::Kind kind, std::chrono::milliseconds timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (true) {
        // The limit covers all skipped frames together: with 10 s, an unwanted frame after 4 s
        // leaves 6 s for the rest. Under a millisecond left rounds down to zero and ends the wait.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return std::nullopt;
        auto frame = receive(left);
        if (!frame) return std::nullopt;
        if (frame->kind == kind) return frame;
    }
}

bool PhoneClient::waitClosed(std::chrono::milliseconds timeout, int* frames)
{
    const auto deadline = Clock::now() + timeout;
    int count = 0;
    while (!closed_) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) break;
        // An empty result means a time-out or the end; the loop condition and the remaining time
        // tell which.
        if (receive(left)) ++count;
    }
    if (frames) *frames = count;
    return closed_;
}

// Returns false at once if an earlier read has completed but was not yet collected, since that
// message came before the pong.
bool PhoneClient::answersPing(std::chrono::milliseconds timeout)
{
    if (closed_) return false;
    // Shared with the handlers, which may outlive this call when it times out.
    auto pong = std::make_shared<bool>(false);
    stream_->control_callback([pong](websocket::frame_type kind, beast::string_view) {
        if (kind == websocket::frame_type::pong) *pong = true;
    });
    stream_->async_ping({}, [](beast::error_code) {});
    // A pong is seen by a read in flight; a message or a close that comes first ends the wait and stays
    // for receive().
    startRead();
    const auto deadline = Clock::now() + timeout;
    // Not runUntil(), because either of two flags ends this wait. `reading_` is left set so that
    // receive() still finds the read.
    while (!*pong && !readDone_ && Clock::now() < deadline) {
        if (context_.stopped()) context_.restart();
        context_.run_one_until(deadline);
    }
    stream_->control_callback();
    return *pong;
}

// Sends neither a WebSocket close frame nor a TLS closing alert. The destructor calls it too, and
// a repeated call skips the socket part.
void PhoneClient::drop()
{
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(*stream_).socket();
    if (socket.is_open()) {
        socket.shutdown(tcp::socket::shutdown_both, ignored);
        socket.close(ignored);
    }
    closed_ = true;
    // Let cancelled handlers finish while the stream still exists.
    context_.restart();
    // Runs what is ready without waiting. The read handler holds `this`, so it should finish
    // before the members go.
    context_.poll();
}

std::optional<std::string> PhoneClient::requestPairing(const std::string& phoneName)
{
    TermProtocol::PairRequest request;
    request.phoneName = phoneName;
    if (!send(TermProtocol::makeFrame(TermProtocol::Kind::pairRequest, TermProtocol::noSession, request)))
        return std::nullopt;
    // Takes the very next frame instead of searching for the kind, so a reply out of order fails
    // the step and stays visible in lastFrame().
    auto frame = receive();
    if (!frame || frame->kind != TermProtocol::Kind::pairCommit) return std::nullopt;
    auto commit = TermProtocol::decode<TermProtocol::PairCommit>(frame->payload);
    if (!commit) return std::nullopt;
    return commit->commit;
}

// Needs the commit from requestPairing() and the fingerprint from handshake(). The server has
// committed to its nonce before it sees this one, so it cannot pick its nonce to steer the code.
std::optional<PhoneClient::PairingExchange> PhoneClient::sendNonce(const std::string& commit)
{
    PairingExchange exchange;
    exchange.commit = commit;
    exchange.phoneNonce.assign(32, 0);
    RAND_bytes(exchange.phoneNonce.data(), 32);
    TermProtocol::PairNonce nonce{json::base64Encode(exchange.phoneNonce)};
    if (!send(TermProtocol::makeFrame(TermProtocol::Kind::pairNonce, TermProtocol::noSession, nonce)))
        return std::nullopt;
    auto frame = receive();
    if (!frame || frame->kind != TermProtocol::Kind::pairReveal) return std::nullopt;
    auto reveal = TermProtocol::decode<TermProtocol::PairNonce>(frame->payload);
    if (!reveal) return std::nullopt;
    auto macNonce = json::base64Decode(reveal->nonce);
    if (!macNonce) return std::nullopt;
    exchange.macNonce = *macNonce;
    Bytes digest(SHA256_DIGEST_LENGTH);
    SHA256(macNonce->data(), macNonce->size(), digest.data());
    // The hash covers the decoded nonce bytes, not their base64 text. A mismatch does not fail the
    // call; the test reads it from the flag.
    exchange.commitMatches = json::base64Encode(digest) == commit;
    exchange.code = pairingCode(fingerprint_, exchange.phoneNonce, exchange.macNonce);
    return exchange;
}

std::optional<TermProtocol::PairResult> PhoneClient::pairResult(std::chrono::milliseconds timeout)
{
    // Other frames may arrive before the result and are skipped, unlike in the earlier pairing
    // steps.
    auto frame = receiveKind(TermProtocol::Kind::pairResult, timeout);
    if (!frame) return std::nullopt;
    return TermProtocol::decode<TermProtocol::PairResult>(frame->payload);
}

// The answer is the same record that ends a pairing. None means the send failed, no result came in
// time, the connection ended or the record did not decode; a refusal sent as a result is returned
// as one.
std::optional<TermProtocol::PairResult> PhoneClient::authenticate(const std::string& token)
{
    if (!send(TermProtocol::makeFrame(TermProtocol::Kind::auth, TermProtocol::noSession, TermProtocol::Auth{token})))
        return std::nullopt;
    return pairResult();
}

} // namespace corvalune::test
