#pragma once
// What every terminal test shares: the app's log lines on standard error, temporary folders with short
// names, and tab identifiers by number. Kept apart from Fakes.hpp so the daemon client's tests build without the GTK side.

#include "protocol/Uuid.hpp"
#include "support/TempFolder.hpp"

#include <cstdlib>

namespace corvalune::app::test {
using namespace corvalune::test;

// Log lines go to standard error (captured by the tests) once this is in the environment.
inline const int verboseLog = ::setenv("CORVALUNE_VERBOSE", "1", 1);

// A short name keeps the socket paths made inside it well under the unix socket limit.
struct TempDir : TempFolder {
    TempDir() : TempFolder("cvt") {}
};

inline Uuid uuid(int n)
{
    Uuid id;
    id.bytes[15] = static_cast<std::uint8_t>(n);
    id.bytes[0] = 0x10;
    return id;
}

} // namespace corvalune::app::test
