/*
 * Prepares files and processes for tests that check who is at the other end of a socket. Files are
 * written, signed with an outside tool and then run as a probe that connects back to a listening
 * Unix socket. Signing and key making go through one blocking program runner, while the probe is
 * spawned directly because it must stay alive beside the test. Failed setup of a folder or probe
 * throws.
 */
#include "CallerFixture.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

extern char** environ;

namespace corvalune::test {
namespace fs = std::filesystem;

int runProgram(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    // The pointers borrow the strings of argv, which must stay unchanged until the spawn.
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TempFolder::TempFolder()
{
    // mkdtemp overwrites the six X characters in place, so the string must be writable and
    // afterwards holds the real path.
    std::string pattern = (fs::temp_directory_path() / "caller-test-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempFolder::~TempFolder()
{
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void writeFile(const fs::path& path, const std::string& bytes, fs::perms mode)
{
    fs::create_directories(path.parent_path());
    {
        // The inner scope closes the stream, so the bytes are written out before the mode changes.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    fs::permissions(path, mode);
}

bool signFile(const fs::path& in, const fs::path& out, const std::string& identifier, const fs::path& teamKey)
{
    fs::create_directories(out.parent_path());
    std::vector<std::string> argv{CORVALUNE_SIGN_TOOL, "--identifier", identifier, "--output", out.string()};
    if (!teamKey.empty()) {
        argv.push_back("--team-key");
        argv.push_back(teamKey.string());
    }
    argv.push_back(in.string());
    return runProgram(argv) == 0;
}

fs::path makeKey(const fs::path& folder, const std::string& name, const std::string& kind)
{
    fs::path key = folder / (name + ".pem");
    std::vector<std::string> argv{"openssl", "genpkey", "-out", key.string(), "-algorithm"};
    if (kind == "ec") {
        argv.insert(argv.end(), {"EC", "-pkeyopt", "ec_paramgen_curve:P-256"});
    } else {
        argv.push_back("ed25519");
    }
    // Only records a test failure; the path is returned even when no key was made.
    EXPECT_EQ(runProgram(argv), 0) << "openssl genpkey " << kind;
    return key;
}

ProbeConnection::ProbeConnection(const fs::path& folder, const fs::path& executable, bool exitAtOnce)
{
    std::string path = (folder / "probe.sock").string();
    // A socket file left by an earlier probe in the same folder would make bind fail.
    unlink(path.c_str());
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // A path that fills sun_path exactly is refused too, as strcpy also needs room for the ending
    // zero.
    if (path.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + path);
    std::strcpy(address.sun_path, path.c_str());
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 4) != 0)
        throw std::runtime_error("cannot listen on " + path);

    std::string program = executable.string();
    std::vector<char*> args{program.data(), path.data()};
    // Declared outside the if so that the pointer in args is still valid at the spawn.
    std::string exitFlag = "--exit";
    if (exitAtOnce) args.push_back(exitFlag.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, program.c_str(), nullptr, nullptr, args.data(), environ) != 0)
        throw std::runtime_error("cannot start " + program);

    // Guards against a hang when the probe fails to start; a healthy probe connects at once.
    pollfd ready{listener_, POLLIN, 0};
    if (poll(&ready, 1, 60'000) != 1) throw std::runtime_error("the probe did not connect: " + program);
    accepted_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted_ < 0) throw std::runtime_error("accept failed");
}

void ProbeConnection::waitForExit()
{
    int status = 0;
    // Clearing pid_ makes a second call, such as the destructor's, do nothing.
    if (pid_ > 0 && waitpid(pid_, &status, 0) == pid_) pid_ = -1;
}

ProbeConnection::~ProbeConnection()
{
    // Must come before the wait: a probe that lasts until its connection closes would otherwise
    // block it forever.
    if (accepted_ >= 0) close(accepted_);
    if (listener_ >= 0) close(listener_);
    waitForExit();
}

size_t openDescriptorCount()
{
    size_t count = 0;
    // The iterator's own descriptor is counted too, so compare two counts rather than trust one.
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

} // namespace corvalune::test
