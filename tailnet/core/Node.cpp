/*
 * Ties a tailnet node, its control client and the forwarder into one object. Node::start must come
 * first: it prepares the folder, starts the node and fetches the client, and yields a Node only if
 * all three succeed. Errors travel as text, with an empty string meaning success.
 */
#include "tailnet/core/Node.hpp"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace corvalune::tailnet {

// Creates each prefix of the path in turn. For "/a//b" the prefixes are "", "/a", "/a/" and
// "/a//b"; the first and third are skipped, so doubled and trailing slashes do no harm.
std::string makeFolders(const std::string& dir)
{
    std::string path;
    std::size_t at = 0;
    while (at <= dir.size()) {
        std::size_t slash = dir.find('/', at);
        if (slash == std::string::npos) slash = dir.size();
        path = dir.substr(0, slash);
        at = slash + 1;
        if (path.empty() || path.back() == '/') continue;
        if (::mkdir(path.c_str(), 0700) == 0) continue;
        // Saved at once, because the stat below may overwrite errno.
        int err = errno;
        struct stat info {};
        // An existing folder is fine, as is a link to one. Anything else of that name is reported
        // as not being a directory.
        if (err == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return "mkdir " + path + ": " + std::strerror(err == EEXIST ? ENOTDIR : err);
    }
    return {};
}

Node::Node(boost::asio::io_context& io, std::unique_ptr<TailnetNode> srv, std::shared_ptr<LocalClient> lc)
    : io_(io), srv(std::move(srv)), lc(std::move(lc))
{}

Node::StartResult Node::start(boost::asio::io_context& io, std::unique_ptr<TailnetNode> srv, const std::string& dir,
                              const std::string& hostname)
{
    if (std::string error = makeFolders(dir); !error.empty()) return {nullptr, error};
    if (std::string error = srv->start({dir, hostname}); !error.empty()) return {nullptr, error};
    std::string error;
    auto lc = srv->localClient(error);
    if (!lc) {
        // The node is already running here, so it is closed before the failure is returned.
        srv->close();
        return {nullptr, error.empty() ? "no local client" : error};
    }
    return {std::unique_ptr<Node>(new Node(io, std::move(srv), std::move(lc))), {}};
}

Status Node::status()
{
    const auto deadline = std::chrono::steady_clock::now() + statusTimeout;
    NodeStatusResult result = lc->statusWithoutPeers(deadline);
    if (!result.status) {
        Status failed;
        failed.state = "Starting";
        failed.error = result.error.empty() ? "status query failed" : result.error;
        return failed;
    }
    Status status = Status::fromNode(*result.status);
    // Login is requested only while no address is offered, so later polls do not replace an
    // address the user may have open. Both calls share one deadline.
    if (status.state == "NeedsLogin" && status.authURL.empty()) {
        // The address arrives in a later poll.
        lc->startLoginInteractive(deadline);
    }
    return status;
}

std::string Node::forward(const std::string& port, const std::string& target)
{
    std::string error;
    auto listener = srv->listen(port, error);
    if (!listener) return error.empty() ? "cannot listen" : error;
    forwarder_ = std::make_shared<Forwarder>(io_, std::move(listener), target);
    forwarder_->begin();
    return {};
}

std::string Node::logout(std::chrono::steady_clock::duration timeout)
{
    return lc->logout(std::chrono::steady_clock::now() + timeout);
}

std::string Node::close()
{
    if (!srv) return "not started";
    // The listener is closed before the node it came from.
    if (forwarder_) forwarder_->close();
    std::string error = srv->close();
    return error;
}

} // namespace corvalune::tailnet
