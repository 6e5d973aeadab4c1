// corvalune-termd: the session daemon. main() only wires: support folder, signals, command line, run.
#include <utility> // before any Boost header

#include "platform/Log.hpp"
#include "platform/ProcessPrivacy.hpp"
#include "platform/UserFolders.hpp"
#include "termd/Daemon.hpp"
#include "termd/SocketFiles.hpp"
#include "termd/remote/Remote.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <string>
#include <unistd.h>

int main(int argc, char** argv)
{
    using namespace corvalune;
    using namespace corvalune::termd;
    Log::setCategory("termd");
    // Keys, tokens and every tab's text pass through here: no other process of the user may attach.
    if (!ProcessPrivacy::seal()) Log::error("could not make the process non-dumpable");

    // The folder exists after any start, whatever --socket names.
    std::string supportFolder = UserFolders::current().supportFolder();
    makeSupportFolder(supportFolder);

    // Replay buffers are large and long-lived: give them their own mappings, so memory freed when a
    // session ends or a buffer grows goes back to the system instead of fragmenting the heap.
    mallopt(M_MMAP_THRESHOLD, 512 * 1024);

    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGHUP, SIG_IGN);

    std::string path;
    for (int i = 0; i < argc; ++i) {
        if (std::string(argv[i]) == "--socket") {
            if (i + 1 < argc) path = argv[i + 1];
            break;
        }
    }
    if (path.empty()) {
        std::fputs("usage: corvalune-termd --socket <path>\n", stderr);
        return 2;
    }

    boost::asio::io_context context(1);
    auto daemon = std::make_shared<Daemon>(context, path, supportFolder);
    daemon->setPhoneAccessFactory([](Daemon& owner) { return std::make_unique<Remote>(owner); });
    boost::asio::post(context, [daemon] { daemon->run(); });
    // This thread now is the daemon's serial queue; the daemon ends the process itself.
    auto work = boost::asio::make_work_guard(context);
    context.run();
    return 0;
}
