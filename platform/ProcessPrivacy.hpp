#pragma once
// Keeps other processes of the same user out of this one: no ptrace attach, no reading or writing its
// memory through /proc, no core file. What ssh-agent and gpg-agent do for their keys.
//
// The kernel then also hides this process's /proc entries (its executable, its environment) from the
// daemon's caller check, so the app opens them for the short time that check runs.

namespace corvalune {

class ProcessPrivacy {
public:
    ProcessPrivacy() = delete;

    // Non-dumpable from here on; false when the kernel refused.
    static bool seal();
    // Dumpable again, until the next seal().
    static bool unseal();
    static bool sealed();
};

} // namespace corvalune
