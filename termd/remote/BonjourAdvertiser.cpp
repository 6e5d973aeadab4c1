/*
 * Publishes one network service with its TXT entries through Avahi and keeps it published under a
 * free name. Avahi's callbacks run on its poll thread and only post the new state to the
 * io_context, where onClientState and onGroupState act on it. Those handlers hold the poll lock
 * around their Avahi calls, because the poll thread uses the same client and group. A running
 * client leads to publish; a name collision leads to rename and another publish.
 */
#include "termd/remote/BonjourAdvertiser.hpp"

#include "termd/Failure.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <boost/asio/post.hpp>

namespace corvalune::termd {

std::shared_ptr<BonjourAdvertiser> BonjourAdvertiser::start(boost::asio::io_context& context, std::string name,
                                                            std::string type, std::uint16_t port,
                                                            std::vector<TxtEntry> txt)
{
    std::shared_ptr<BonjourAdvertiser> advertiser(
        new BonjourAdvertiser(context, std::move(name), std::move(type), port, std::move(txt)));
    // Must be set before open(), since a callback can run inside avahi_client_new and copies this
    // pointer. Being weak, it does not keep the advertiser alive.
    advertiser->weakSelf_ = advertiser;
    advertiser->open();
    return advertiser;
}

BonjourAdvertiser::BonjourAdvertiser(boost::asio::io_context& context, std::string name, std::string type,
                                     std::uint16_t port, std::vector<TxtEntry> txt)
    : context_(context), name_(std::move(name)), type_(std::move(type)), port_(port), txt_(std::move(txt))
{}

BonjourAdvertiser::~BonjourAdvertiser()
{
    // The poll thread ends first, so no callback runs while the client and group are freed.
    if (poll_) avahi_threaded_poll_stop(poll_);
    // The client uses the poll object, so it must be freed before it.
    if (client_) avahi_client_free(client_); // frees the group with it
    if (poll_) avahi_threaded_poll_free(poll_);
}

void BonjourAdvertiser::open()
{
    // A failure on the way leaves the later pointers null; the handlers and the destructor test
    // for that, so the object stays usable but publishes nothing.
    poll_ = avahi_threaded_poll_new();
    if (!poll_) {
        Failure::report("phones: could not advertise: no Avahi poll");
        return;
    }
    int error = 0;
    client_ = avahi_client_new(
        avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
        [](AvahiClient* c, AvahiClientState s, void* self) { clientChanged(c, s, self); }, this, &error);
    if (!client_) {
        Failure::reportf("phones: could not advertise: %s", avahi_strerror(error));
        return;
    }
    if (avahi_threaded_poll_start(poll_) < 0) {
        Failure::report("phones: could not advertise: the Avahi poll did not start");
    }
}

// Runs on the poll thread (or inside avahi_client_new): only hands the state to the daemon's queue.
void BonjourAdvertiser::clientChanged(AvahiClient*, int state, void* self)
{
    // Inside avahi_client_new, client_ is not assigned yet, so nothing here may use it. The job
    // holds only a weak pointer, and a state that arrives after the advertiser is gone is dropped.
    auto weak = static_cast<BonjourAdvertiser*>(self)->weakSelf_;
    boost::asio::post(static_cast<BonjourAdvertiser*>(self)->context_, [weak, state] {
        if (auto advertiser = weak.lock()) advertiser->onClientState(state);
    });
}

// Same hand-over as clientChanged: publish can trigger this callback while it holds the poll lock,
// and posting lets it finish before the state is handled.
void BonjourAdvertiser::groupChanged(AvahiEntryGroup*, int state, void* self)
{
    auto weak = static_cast<BonjourAdvertiser*>(self)->weakSelf_;
    boost::asio::post(static_cast<BonjourAdvertiser*>(self)->context_, [weak, state] {
        if (auto advertiser = weak.lock()) advertiser->onGroupState(state);
    });
}

void BonjourAdvertiser::onClientState(int state)
{
    // A client failure is final: once failed_ is set, later states of client and group are
    // ignored.
    if (!client_ || failed_) return;
    avahi_threaded_poll_lock(poll_);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
        // A group with entries already carries the record. An empty one was reset while the host
        // name was registered, or never filled, and needs publishing.
        if (!group_ || avahi_entry_group_is_empty(group_)) publish();
        break;
    case AVAHI_CLIENT_S_COLLISION:
    case AVAHI_CLIENT_S_REGISTERING:
        // The host name is being (re)registered; the record goes up again once the client runs.
        if (group_) avahi_entry_group_reset(group_);
        break;
    case AVAHI_CLIENT_FAILURE:
        failed_ = true;
        Failure::reportf("phones: could not advertise: %s", avahi_strerror(avahi_client_errno(client_)));
        break;
    default: break;
    }
    avahi_threaded_poll_unlock(poll_);
}

void BonjourAdvertiser::onGroupState(int state)
{
    if (!client_ || failed_) return;
    avahi_threaded_poll_lock(poll_);
    // Another host on the network holds the name. This is learned only after the commit, unlike
    // the collision that publish meets when adding the service.
    if (state == AVAHI_ENTRY_GROUP_COLLISION) {
        rename();
        publish();
    } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
        Failure::reportf("phones: could not advertise: %s", avahi_strerror(avahi_client_errno(client_)));
    }
    avahi_threaded_poll_unlock(poll_);
}

void BonjourAdvertiser::rename()
{
    // Avahi derives the next name from the current one, for example "Name" to "Name #2", so
    // repeated calls move on. The string is Avahi's to free; without one the old name stays.
    char* alternative = avahi_alternative_service_name(name_.c_str());
    if (alternative) {
        name_ = alternative;
        avahi_free(alternative);
    }
}

// Called with the poll lock held.
void BonjourAdvertiser::publish()
{
    if (!group_) {
        group_ = avahi_entry_group_new(
            client_, [](AvahiEntryGroup* g, AvahiEntryGroupState s, void* self) { groupChanged(g, s, self); }, this);
        if (!group_) {
            Failure::reportf("phones: could not advertise: %s", avahi_strerror(avahi_client_errno(client_)));
            return;
        }
    }
    // Clears entries from an earlier attempt, so that a publish after a rename does not leave the
    // old name in the group.
    avahi_entry_group_reset(group_);
    AvahiStringList* list = nullptr;
    // avahi_string_list_add_pair puts each pair at the front, so walking backwards keeps the order
    // of txt_: for a, b it adds b, then a, giving a, b.
    for (auto it = txt_.rbegin(); it != txt_.rend(); ++it) {
        list = avahi_string_list_add_pair(list, it->key.c_str(), it->value.c_str());
    }
    for (int attempt = 0; attempt < 16; ++attempt) {
        int result =
            avahi_entry_group_add_service_strlst(group_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                                                 name_.c_str(), type_.c_str(), nullptr, nullptr, port_, list);
        // The name is already taken on this machine's Avahi daemon. At most 16 names are tried;
        // any other result ends the loop.
        if (result == AVAHI_ERR_COLLISION) {
            rename();
            continue;
        }
        if (result < 0) {
            Failure::reportf("phones: could not advertise: %s", avahi_strerror(result));
        } else if ((result = avahi_entry_group_commit(group_)) < 0) {
            Failure::reportf("phones: could not advertise: %s", avahi_strerror(result));
        }
        break;
    }
    // The list is reused by each attempt, so it is freed only after the loop.
    avahi_string_list_free(list);
}

} // namespace corvalune::termd
