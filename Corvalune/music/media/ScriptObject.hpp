#pragma once
// A player's scripting object: named members answered or not, read, set or sent, in a chosen send mode.
// This system has no scripting bridge, so the production handle factory finds no player; tests supply
// member tables.

#include "Corvalune/music/media/NowPlayingTypes.hpp"
#include "Corvalune/music/media/Workspace.hpp"

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace corvalune::app {

class ScriptObject;

// A four-character code, read as a big-endian number ('kPSP' = 0x6B505350).
struct FourCharCode {
    std::uint32_t value = 0;
    bool operator==(const FourCharCode&) const = default;
};
constexpr FourCharCode fourCharCode(const char (&text)[5])
{
    return {static_cast<std::uint32_t>(static_cast<unsigned char>(text[0])) << 24 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(text[1])) << 16 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(text[2])) << 8 |
            static_cast<std::uint32_t>(static_cast<unsigned char>(text[3]))};
}

// Bytes as a player hands them over: inside an event descriptor, or raw.
struct ScriptData {
    std::string bytes;
    bool isDescriptor = false;
    bool operator==(const ScriptData&) const = default;
};

using ScriptObjectRef = std::shared_ptr<ScriptObject>;
using ScriptValue = std::variant<std::monostate, bool, std::int64_t, double, std::string, FourCharCode, ScriptObjectRef,
                                 std::vector<ScriptObjectRef>, ImageRef, ScriptData>;

class ScriptObject {
public:
    enum class SendMode { noReply = 1, waitForReply = 3 };

    virtual ~ScriptObject() = default;
    virtual bool respondsTo(const std::string& member) const = 0;
    virtual ScriptValue get(const std::string& member) = 0;
    virtual void set(const std::string& member, const ScriptValue& value) = 0;
    virtual void send(const std::string& member) = 0;
    virtual void setSendMode(SendMode mode) = 0;
    // Seconds a reply is waited for.
    virtual void setTimeout(double seconds) = 0;
};

// Handles to running players; never launches one.
class ScriptedPlayer {
public:
    static constexpr double replyTimeout = 4.0; // 240 ticks

    virtual ~ScriptedPlayer() = default;
    // Nothing when no running application has the identifier, or no handle can be made.
    virtual ScriptObjectRef handle(const std::string& bundleIdentifier) = 0;

    // This system: no scripting bridge, so never a handle.
    static std::shared_ptr<ScriptedPlayer> none();
};

// Apple-event code tables of the two players' dictionaries.
enum class MusicEPlS : std::uint32_t {
    stopped = fourCharCode("kPSS").value,
    playing = fourCharCode("kPSP").value,
    paused = fourCharCode("kPSp").value,
    fastForwarding = fourCharCode("kPSF").value,
    rewinding = fourCharCode("kPSR").value,
};
enum class MusicERpt : std::uint32_t {
    off = fourCharCode("kRpO").value,
    one = fourCharCode("kRp1").value,
    all = fourCharCode("kAll").value,
};
enum class SpotifyEPlS : std::uint32_t {
    stopped = fourCharCode("kPSS").value,
    playing = fourCharCode("kPSP").value,
    paused = fourCharCode("kPSp").value,
};
std::optional<MusicEPlS> musicPlayerState(std::uint32_t raw);
std::optional<MusicERpt> musicRepeat(std::uint32_t raw);
std::optional<SpotifyEPlS> spotifyPlayerState(std::uint32_t raw);

} // namespace corvalune::app
