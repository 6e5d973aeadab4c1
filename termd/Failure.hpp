#pragma once
// How the daemon meets a failed operation. A cancellation is the daemon's own doing (a wait or timer it
// cancelled, a socket it closed) and passes in silence; every other failure is logged once, with the peer
// (client pid, phone id) or the tab it concerns, by the one place that then ends what failed.

#include <utility> // before any Boost header

#include "protocol/Uuid.hpp"

#include <boost/system/error_code.hpp>

#include <string>
#include <string_view>

namespace corvalune::termd {

class Failure {
public:
    Failure() = delete;

    // Operation cancelled or its descriptor closed by us, or a WebSocket the other side closed in order.
    static bool isCancellation(const boost::system::error_code& error);

    // Logs "<subject>: <what>[: <reason>]" unless `error` is a cancellation; true when it was logged. No
    // error means a failure without a code ("not reading its output").
    static bool report(std::string_view subject, std::string_view what, const boost::system::error_code& error = {});
    // A failure without a code whose text is written whole, subject and all ("caller check: ...").
    static void report(std::string_view text);
    // The same with values in their places, printf style ("phones: could not advertise: %s").
    static void reportf(const char* format, ...) __attribute__((format(printf, 1, 2)));
    // An errno value as an error code.
    static boost::system::error_code fromErrno(int value);

    // How log lines name a tab.
    static std::string tab(const Uuid& id);
};

} // namespace corvalune::termd
