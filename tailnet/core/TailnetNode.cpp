#include "tailnet/core/TailnetNode.hpp"

#include "tailnet/core/StandInNode.hpp"

#include <cstdlib>
#include <string_view>

namespace corvalune::tailnet {

namespace {

// The node of a build without a tailnet: it never starts, so the bridge reports why and exits.
class AbsentNode final : public TailnetNode {
public:
    void disableLogUpload() override {}
    std::string start(const NodeConfig&) override { return noTailnetText; }
    std::shared_ptr<LocalClient> localClient(std::string& error) override
    {
        error = noTailnetText;
        return nullptr;
    }
    std::unique_ptr<TailnetListener> listen(const std::string&, std::string& error) override
    {
        error = noTailnetText;
        return nullptr;
    }
    std::string close() override { return {}; }
};

} // namespace

std::unique_ptr<TailnetNode> makeTailnetNode(boost::asio::io_context& io)
{
    const char* standIn = std::getenv("CORVALUNE_TAILNET_STANDIN");
    if (standIn != nullptr && std::string_view(standIn) == "1") return std::make_unique<StandInNode>(io);
    return std::make_unique<AbsentNode>();
}

} // namespace corvalune::tailnet
