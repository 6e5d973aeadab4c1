// The phone-access controller hears the daemon through its own subscriptions on the link: the status and
// the pairing prompts reach it without the tab model, and the status follows the daemon when the
// connection is lost.
// Guards against: phone frames that only arrive when someone forwards them, and a page that keeps
// showing a listener after the daemon died.

#include "RemoteFakes.hpp"

#include <gtest/gtest.h>

namespace corvalune::app::test {
namespace {

TEST(RemoteAccessLink, StatusFollowsTheDaemonThroughTheLink)
{
    struct Step {
        const char* name;
        std::function<void(Rig&)> act;
        bool hasStatus;
    };
    const Step steps[] = {
        {"the daemon reports", [](Rig& r) { r.link->deliver(statusFrame(listening())); }, true},
        {"a frame of another kind", [](Rig& r) { r.link->deliver(Frame(Kind::welcome, TermProtocol::noSession)); },
         true},
        {"the daemon is lost", [](Rig& r) { r.link->lose(); }, false},
        {"it comes back and reports",
         [](Rig& r) {
             ASSERT_TRUE(r.link->connect(true));
             r.link->announce();
             r.link->deliver(statusFrame(listening()));
         },
         true},
    };
    Rig rig;
    rig.startConnected();
    rig.settle();
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.act(rig);
        EXPECT_EQ(rig.remote->status.get().has_value(), step.hasStatus);
    }
}

TEST(RemoteAccessLink, PromptsArriveThroughTheLink)
{
    Rig rig;
    rig.link->daemonRunning = true;
    ASSERT_TRUE(rig.link->connect(false));
    rig.remote->startPairing();
    TermProtocol::PairPrompt prompt{Uuid::random(), "Phone", "123456"};
    rig.link->deliver(TermProtocol::makeFrame(Kind::pairPrompt, TermProtocol::noSession, prompt));
    ASSERT_EQ(rig.prompter->asked.size(), 1u);
    rig.prompter->asked[0].answer(true, "123456");
    EXPECT_EQ(rig.link->decisions(), (std::vector<TermProtocol::PairDecision>{{prompt.requestId, true}}));
}

} // namespace
} // namespace corvalune::app::test
