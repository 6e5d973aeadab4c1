// corvalune-tailnet: joins the tailnet as a node of its own, relays its phone port to the daemon's
// listener, reports the node's state on standard output and signs out on "logout".

#include <utility>

#include "tailnet/core/Bridge.hpp"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    return corvalune::tailnet::Bridge::run(args, corvalune::tailnet::makeTailnetNode);
}
