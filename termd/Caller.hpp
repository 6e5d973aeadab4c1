#pragma once
// The caller check: is the process at the other end of an accepted local socket our app?
//
// The rule comes from the daemon's own signing record, so no identifier is built in: the app's identifier
// is the daemon's minus ".termd". With a team, any copy of the app signed by that team (key) passes.
// Without one (an ad-hoc build), only the app inside the very install prefix that holds this daemon passes:
// the prefix plays the app bundle, with the daemon at <prefix>/libexec/corvalune-terminal/corvalune-termd
// and the app beside it at <prefix>/libexec/corvalune-terminal/corvalune-terminal (an install's
// bin/corvalune-terminal is a front that execs it), or, in a tree without the front, at
// <prefix>/bin/corvalune-terminal. So the daemon's bundle is its own resolved path less three components,
// and a peer's bundle is its running executable's path less one of those two app locations; a peer whose
// executable has another name or folder has no bundle and fails. The front carries an identifier of its own
// and so never passes.
//
// A peer that runs the app's code is still refused when it is being traced, or was started with the
// loader's preload or audit variable set: either lets another program of the user speak through the app.
// Where the executable is and what its record claims are looked at before the file is hashed, and each
// version of a file is hashed once. The check looks only at the peer process itself, so its cost does not
// grow with the rest of the machine.
// A connection can be held by more processes than the one that connected (connect, then exec the app, while
// a parent keeps a copy; or a descriptor handed on). The check does not look for them: the admitted
// connection accepts only bytes the admitted process wrote after it was admitted (see LocalPeer).
// The daemon and the app make themselves non-dumpable, so no process of the user can attach to them later
// (the app opens up only while its connection is being checked, since the kernel shows a non-dumpable
// process's executable and environment to no other process of the user: see TermClient).
//
// What the check can promise on Linux: it keeps out foreign programs, accidental clients, and the plain
// ways of borrowing the app. The uid check before it, and the 0600 socket in a 0700 folder, are the real
// boundary: a program of the user that starts the app itself (traced from its first instruction, then let
// go) can still speak through it.

#include <optional>
#include <string>
#include <string_view>

namespace corvalune::termd {

class Caller {
public:
    Caller() = delete;

    // A compiled requirement: the identifier the peer must carry and, for team builds, its team.
    struct Requirement {
        std::string identifier;
        std::optional<std::string> team;
        bool operator==(const Requirement&) const = default;
    };

    struct Rule {
        Requirement requirement;
        std::string anchorKey; // team builds: the daemon's own public key (DER)
        std::optional<std::string> bundle; // builds without a team: the install prefix holding the daemon
    };

    // True when the process at the other end of the connected unix socket is the app. Never closes it.
    static bool isCorvalune(int socket);

    // The requirement in text form, as the requirement language spells it.
    static std::string requirementText(std::string_view appIdentifier, const std::optional<std::string>& team);

    // Compiles exactly the texts that requirementText gives; anything else fails.
    static std::optional<Requirement> compileRequirement(std::string_view text);

    // Builds the rule from the record of the daemon executable at ownPath (the daemon passes its own
    // /proc/self/exe; tests point it at a signed stand-in). Logs why when there is none.
    static std::optional<Rule> makeRule(const std::string& ownPath);

    // How the peer process is held while it is checked: by the socket's own pidfd where the kernel has
    // one, or by pidfd_open on the credentials' pid.
    enum class Pin { automatic, byPid };

    // The check against an explicit rule; isCorvalune(socket) uses the process-wide one.
    static bool isCorvalune(int socket, const std::optional<Rule>& rule, Pin pin = Pin::automatic);

    // A path as the comparison sees it: symbolic links resolved, "." and ".." gone, no "/" at either end.
    static std::string standardized(std::string_view path);

    // The install prefix the app at appPath sits in, or none when appPath is not one of the app's places in
    // a tree (see AppLocation).
    static std::optional<std::string> bundleOfApp(std::string_view appPath);

    static constexpr std::string_view daemonSuffix = ".termd";

private:
    static const std::optional<Rule>& rule();
};

} // namespace corvalune::termd
