// The DNS-SD record, as avahi-browse sees it, from an Avahi daemon of the test's own: a private network
// namespace whose only interface is loopback, a private system bus, and a private /run. Nothing leaves
// the machine. Where that cannot be set up (no root, no namespaces, no avahi-daemon) the test is skipped.

#include "support/PhoneFixture.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

namespace corvalune::test {
namespace {

namespace fs = std::filesystem;

// Runs a private D-Bus and Avahi daemon, lets the termd daemon advertise itself there, and reads
// the record back through avahi-browse. PrivateAvahi::start() first moves the process into its own
// namespaces, then brings up loopback, the bus and Avahi in that order, since each needs the one
// before. spawn() starts the helper programs with exactly the environment given and their output
// in a file, and returns -1 on failure; the caller must reap the child. waitUntil() polls for
// readiness, and for the record to appear and go.
pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment, const fs::path& output)
{
    // The pointers refer to the caller's strings, which outlive the call. argv[0] must be a full
    // path because posix_spawn does not search PATH.
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // The actions run in order, so descriptor 1 must already be the output file when standard
    // error is copied from it.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    // posix_spawn returns an error number, and the pid cannot be relied on after a failure, so it
    // is set back to -1 for the callers' checks.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Tests the condition every 50 ms and once more after the deadline, so a change during the last
// sleep still counts. A slow condition can overrun the timeout because it is never interrupted.
bool waitUntil(const std::function<bool()>& done, Millis timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(50ms);
    }
    return done();
}

// Owns the two daemons and their folder. Destroying it ends them but does not take the process
// back out of the namespaces start() entered.
class PrivateAvahi {
public:
    ~PrivateAvahi()
    {
        // Avahi goes first because it is a client of the bus. Pids that were never set must be
        // skipped, since kill(-1) would signal every process it may reach. Waiting for each child
        // means neither daemon still writes when the folder is removed.
        for (pid_t pid : {avahi_, bus_}) {
            if (pid <= 0) continue;
            ::kill(pid, SIGTERM);
            int status;
            ::waitpid(pid, &status, 0);
        }
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    // Sets everything up; the reason when it cannot.
    std::optional<std::string> start()
    {
        // The programs are checked before unshare, so a skip for a missing one leaves the process
        // as it was.
        if (::access("/usr/sbin/avahi-daemon", X_OK) != 0) return "no /usr/sbin/avahi-daemon";
        if (::access("/usr/bin/dbus-daemon", X_OK) != 0) return "no /usr/bin/dbus-daemon";
        if (::access("/usr/bin/avahi-browse", X_OK) != 0) return "no /usr/bin/avahi-browse";
        // From here on this process (and what it starts) lives in its own network and mount namespaces.
        if (::unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        // A new mount namespace can still share mount events with the one it was copied from.
        // Without this step the tmpfs below could also appear over the machine's own /run.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("private mounts: ") + std::strerror(errno);
        // The empty tmpfs hides the machine's /run, so this Avahi does not meet the runtime files
        // of one already running.
        if (::mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
            return std::string("tmpfs /run: ") + std::strerror(errno);
        fs::create_directories("/run/avahi-daemon");
        if (auto why = loopbackUp()) return why;

        char pattern[] = "/tmp/corvalune-avahi-XXXXXX";
        folder_ = ::mkdtemp(pattern);
        const fs::path busSocket = folder_ / "system_bus";
        // The temporary stream closes at the end of the statement, so the file is complete before
        // dbus-daemon reads it.
        std::ofstream(folder_ / "bus.conf")
            << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
               " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>system</type><listen>unix:path="
            << busSocket.string()
            << "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
               "<allow send_destination=\"*\"/><allow receive_sender=\"*\"/></policy></busconfig>\n";
        std::ofstream(folder_ / "avahi.conf") << "[server]\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=lo\n"
                                                 "enable-dbus=yes\n[wide-area]\nenable-wide-area=no\n"
                                                 "[publish]\npublish-hinfo=no\npublish-workstation=no\n";
        // With --nofork the spawned pid stays the daemon itself, which is the process the
        // destructor must stop.
        bus_ = spawn({"/usr/bin/dbus-daemon", "--config-file=" + (folder_ / "bus.conf").string(), "--nofork"}, {},
                     folder_ / "bus.log");
        // The socket file appearing is the sign that the bus can be reached, and Avahi must not
        // start before that.
        if (bus_ <= 0 || !waitUntil([&] { return fs::exists(busSocket); }, 10s)) return "the private bus did not start";
        address_ = "unix:path=" + busSocket.string();
        avahi_ = spawn({"/usr/sbin/avahi-daemon", "--no-drop-root", "--no-chroot", "--no-rlimits", "-f",
                        (folder_ / "avahi.conf").string()},
                       {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}, folder_ / "avahi.log");
        // Avahi's messages reach avahi.log through spawn's redirection, and this one marks it as
        // ready.
        if (avahi_ <= 0 || !waitUntil([&] { return log().find("Server startup complete") != std::string::npos; }, 15s))
            return "avahi-daemon did not start: " + log();
        return std::nullopt;
    }

    const std::string& busAddress() const { return address_; }
    std::string log() const { return readFileText(folder_ / "avahi.log"); }

    // avahi-browse's resolved lines for a service type.
    std::string browse(const std::string& type) const
    {
        // spawn() opens its output for appending, so a file left from an earlier call would keep
        // showing a record that is gone.
        const fs::path out = folder_ / "browse.txt";
        fs::remove(out);
        // The options resolve each service, print parsable lines and exit after the current
        // entries; without that exit the wait below would not end.
        pid_t pid = spawn({"/usr/bin/avahi-browse", "-rpt", type}, {"DBUS_SYSTEM_BUS_ADDRESS=" + address_}, out);
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
        return readFileText(out);
    }

private:
    // Loopback starts down in a new network namespace and normally lacks the multicast flag, which
    // mDNS needs. The socket serves only as a handle for the ioctl calls.
    static std::optional<std::string> loopbackUp()
    {
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return std::string("socket: ") + std::strerror(errno);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        // The current flags are read first so that the two new ones are added to them.
        bool ok = ::ioctl(fd, SIOCGIFFLAGS, &request) == 0;
        request.ifr_flags |= IFF_UP | IFF_MULTICAST;
        ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        // Saved before close, which may change errno.
        const int error = errno;
        ::close(fd);
        if (!ok) return std::string("loopback: ") + std::strerror(error);
        return std::nullopt;
    }

    fs::path folder_;
    std::string address_;
    pid_t bus_ = -1;
    pid_t avahi_ = -1;
};

struct BonjourTest : PhoneFixture {};

TEST_F(BonjourTest, RecordCarriesThePortVersionAndInstallId)
{
    PrivateAvahi avahi;
    // Comes before startDaemon so that the daemon is started inside the new namespaces and can use
    // the private bus.
    if (auto why = avahi.start()) GTEST_SKIP() << "Avahi could not be started privately here: " << *why;

    startDaemon("0", avahi.busAddress());
    auto status = configure(true, false);
    ASSERT_TRUE(status) << daemon->log();
    ASSERT_TRUE(status->port);
    auto stored = json::parse(readFileText(phonesJson()));
    ASSERT_TRUE(stored);
    const std::string installId = (*stored)["installId"].get<std::string>();

    std::string line;
    // The result is not needed, because an empty line afterwards says that the wait failed.
    waitUntil(
        [&] {
            std::istringstream lines(avahi.browse("_corvalune._tcp"));
            for (std::string l; std::getline(lines, l);) {
                // Resolved entries begin with "=;". The semicolons around the port make it match
                // as a whole field: 4123 does not match 41234.
                if (l.rfind("=;", 0) == 0 && l.find(";" + std::to_string(*status->port) + ";") != std::string::npos) {
                    line = l;
                    return true;
                }
            }
            return false;
        },
        20s);
    ASSERT_FALSE(line.empty()) << "avahi-browse did not show the record\n" << avahi.log() << "\n" << daemon->log();
    // The quotes are part of the printed TXT entry and keep v=3 from matching v=30.
    EXPECT_NE(line.find("\"v=3\""), std::string::npos) << line;
    EXPECT_NE(line.find("\"id=" + installId + "\""), std::string::npos) << line;
    EXPECT_NE(line.find(";_corvalune._tcp;local;"), std::string::npos) << line;
    EXPECT_EQ(daemon->log().find("could not advertise"), std::string::npos) << daemon->log();

    // Switching phone access off takes the record away.
    ASSERT_TRUE(configure(false, false, false));
    // Polled because the record need not vanish as soon as the configuration is answered.
    EXPECT_TRUE(waitUntil([&] { return avahi.browse("_corvalune._tcp").find("=;") == std::string::npos; }, 20s));
}

} // namespace
} // namespace corvalune::test
