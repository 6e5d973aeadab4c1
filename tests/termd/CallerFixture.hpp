#pragma once
// Helpers of the caller tests: temp trees, the signing tool, throwaway team keys and probe processes
// connected to a socket of the test's own.

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace corvalune::test {

// Runs a program, waits for it, gives its exit code (-1 when it could not run or was killed).
int runProgram(const std::vector<std::string>& argv);

// A fresh folder under the temp folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes, std::filesystem::perms mode);

// corvalune-sign on `in`, writing `out` (parent folders made); true when the tool succeeded.
bool signFile(const std::filesystem::path& in, const std::filesystem::path& out, const std::string& identifier,
              const std::filesystem::path& teamKey = {});

// A new private key: "ed25519" or "ec" (P-256).
std::filesystem::path makeKey(const std::filesystem::path& folder, const std::string& name, const std::string& kind);

// A probe process started from `executable` and connected to a listener of the test; `socket()` is the
// accepted end. The destructor closes it, which lets the probe end, and reaps the probe.
class ProbeConnection {
public:
    ProbeConnection(const std::filesystem::path& folder, const std::filesystem::path& executable,
                    bool exitAtOnce = false);
    ~ProbeConnection();
    ProbeConnection(const ProbeConnection&) = delete;
    ProbeConnection& operator=(const ProbeConnection&) = delete;
    int socket() const { return accepted_; }
    pid_t pid() const { return pid_; }
    // Waits for the probe to end (it must have been started with exitAtOnce).
    void waitForExit();

private:
    int listener_ = -1;
    int accepted_ = -1;
    pid_t pid_ = -1;
};

// The number of descriptors this process holds.
size_t openDescriptorCount();

} // namespace corvalune::test
