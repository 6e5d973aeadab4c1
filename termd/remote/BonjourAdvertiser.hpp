#pragma once
// The DNS-SD record of the phone listener, published through the Avahi daemon. The Avahi client runs on
// a threaded poll of its own; its callbacks are handed to the daemon's io_context and act there, under the
// poll's lock. Without a running Avahi daemon nothing is published and the failure is logged once.

#include <utility> // before any Boost header (Boost 1.74 Asio under C++20)

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AvahiThreadedPoll;
struct AvahiClient;
struct AvahiEntryGroup;

namespace corvalune::termd {

class BonjourAdvertiser : public std::enable_shared_from_this<BonjourAdvertiser> {
public:
    struct TxtEntry {
        std::string key;
        std::string value;
    };

    // Starts publishing `name` of `type` at `port` with the TXT entries.
    static std::shared_ptr<BonjourAdvertiser> start(boost::asio::io_context& context, std::string name,
                                                    std::string type, std::uint16_t port, std::vector<TxtEntry> txt);
    ~BonjourAdvertiser();
    BonjourAdvertiser(const BonjourAdvertiser&) = delete;
    BonjourAdvertiser& operator=(const BonjourAdvertiser&) = delete;

    // The name in use (changed after a collision with another computer's service).
    const std::string& name() const { return name_; }

private:
    BonjourAdvertiser(boost::asio::io_context& context, std::string name, std::string type, std::uint16_t port,
                      std::vector<TxtEntry> txt);
    void open();
    static void clientChanged(AvahiClient* client, int state, void* self);
    static void groupChanged(AvahiEntryGroup* group, int state, void* self);
    void onClientState(int state);
    void onGroupState(int state);
    void publish();
    void rename();

    boost::asio::io_context& context_;
    std::string name_;
    std::string type_;
    std::uint16_t port_;
    std::vector<TxtEntry> txt_;
    std::weak_ptr<BonjourAdvertiser> weakSelf_;
    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    bool failed_ = false;
};

} // namespace corvalune::termd
