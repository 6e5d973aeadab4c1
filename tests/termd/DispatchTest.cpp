// The dispatcher kind by kind: the reply orders, what reaches whom, the phone rules and the shell's start.
#include "DaemonFakes.hpp"

#include <unistd.h>

namespace corvalune::test {

using namespace corvalune::termd;
namespace {

// tab(1) gives this same id and tab(2) gives tabB, because tab() rewrites only the last two bytes.
// A test that mixes these constants with tab() has to avoid those two numbers unless it wants the
// same tab.
const Uuid tabA = *Uuid::parse("0A0B0C0D-0000-4000-8000-000000000001");
const Uuid tabB = *Uuid::parse("0A0B0C0D-0000-4000-8000-000000000002");

// Writes n into the last two bytes, high byte first, so tab(900) ends in 03 84. Ids are distinct
// for n from 0 to 65535; higher bits are cut off and would make ids repeat.
Uuid tab(int n)
{
    Uuid id = tabA;
    id.bytes[14] = static_cast<std::uint8_t>(n >> 8);
    id.bytes[15] = static_cast<std::uint8_t>(n);
    return id;
}

TEST(Dispatch, HelloFromTheAppGetsWelcomeThenRemoteStatus)
{
    DaemonHarness h;
    auto app = h.connect();
    h.send(app, Frame(Kind::hello, TermProtocol::noSession, TermProtocol::bytesOf("{\"version\":3}")));
    ASSERT_EQ(app->kinds(), (std::vector{Kind::welcome, Kind::remoteStatus}));
    auto welcome = record<TermProtocol::Welcome>(app->frames[0]);
    EXPECT_EQ(welcome.version, 3);
    // The daemon runs inside the test process, so the pid it reports is the test's own.
    EXPECT_EQ(welcome.pid, getpid());
    EXPECT_EQ(app->frames[0].session, TermProtocol::noSession);
    EXPECT_EQ(record<TermProtocol::RemoteStatus>(app->frames[1]).macName, "test");
}

TEST(Dispatch, HelloFromAPhoneGetsWelcomeOnly)
{
    DaemonHarness h;
    auto phone = h.connect(true, true);
    // A hello without a payload is still answered. The phone is authorized, as the second flag of
    // connect() says, but it gets no remoteStatus, unlike the app.
    h.send(phone, Frame(Kind::hello, TermProtocol::noSession));
    EXPECT_EQ(phone->kinds(), (std::vector{Kind::welcome}));
}

TEST(Dispatch, CreateStartsTheShellAndTellsOthersButNotTheCreator)
{
    DaemonHarness h;
    auto app = h.connect();
    auto other = h.connect();
    // Two stale tab entries stand among the variables handed over. Both have to go, the others
    // keep their order, and the single right entry is appended last.
    auto runner = h.create(app, tabA, 100, 30, {"A=1", "CORVALUNE_TAB=old", "CORVALUNE_TAB=older", "B=2"});
    ASSERT_TRUE(runner);
    ASSERT_TRUE(runner->launch);
    EXPECT_EQ(runner->launch->executable, "/bin/sh");
    // By Unix convention a leading dash in argv[0] makes the shell start as a login shell, while
    // the executable path itself stays plain.
    EXPECT_EQ(runner->launch->argv0, "-sh");
    EXPECT_EQ(runner->launch->directory, "/tmp");
    EXPECT_EQ(runner->launch->environment, (std::vector<std::string>{"A=1", "B=2", "CORVALUNE_TAB=" + tabA.string()}));
    EXPECT_EQ(std::make_pair(runner->launch->cols, runner->launch->rows), std::make_pair(100, 30));

    // Creating a session also attaches its creator: it learns that it owns the size and is sent no
    // session list. Peers that did not ask get the list instead.
    ASSERT_EQ(app->kinds(), (std::vector{Kind::sizeOwner}));
    auto first = owner(app->frames[0]);
    EXPECT_TRUE(first.yours);
    EXPECT_EQ(first.cols, 100);
    EXPECT_EQ(other->kinds(), (std::vector{Kind::sessions}));
    auto list = TermProtocol::decode<std::vector<TermProtocol::SessionInfo>>(other->frames[0].payload);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].id, tabA);
    // A session counts as activity, so no idle wait may be running.
    EXPECT_FALSE(h.daemon->idleSince());
}

TEST(Dispatch, CreateThatIsRepeatedNilOrMalformedIsIgnored)
{
    DaemonHarness h;
    auto app = h.connect();
    ASSERT_TRUE(h.create(app, tabA));
    app->take();
    // A repeated id must not replace or restart the running session. The harness returns nothing
    // here because no new runner was made.
    EXPECT_FALSE(h.create(app, tabA));
    EXPECT_FALSE(h.create(app, TermProtocol::noSession));
    // The id is fresh, so only the payload can be the cause of the refusal: a number stands where
    // the executable's path belongs, and decoding fails before a session is made.
    h.send(app, Frame(Kind::create, tabB, TermProtocol::bytesOf("{\"executable\":1}")));
    EXPECT_TRUE(app->frames.empty());
    EXPECT_EQ(h.daemon->sessionCount(), 1u);
}

TEST(Dispatch, EnvironmentAddsTheAgentSocketOnlyWhileItListens)
{
    DaemonHarness h;
    // CORVALUNE_TAB_X shares its beginning with CORVALUNE_TAB and has to survive, so names are
    // compared whole, up to the equals sign. The old agent socket is removed even though no socket
    // is set, which keeps a shell from inheriting a dead path.
    std::vector<std::string> base{"CORVALUNE_TAB_X=1", "CORVALUNE_AGENT_SOCKET=/old", "PATH=/bin"};
    EXPECT_EQ(h.daemon->environment(base, tabA),
              (std::vector<std::string>{"CORVALUNE_TAB_X=1", "PATH=/bin", "CORVALUNE_TAB=" + tabA.string()}));
    h.daemon->setAgentSocket("/s/agent-v3.sock");
    EXPECT_EQ(h.daemon->environment({}, tabA),
              (std::vector<std::string>{"CORVALUNE_TAB=" + tabA.string(), "CORVALUNE_AGENT_SOCKET=/s/agent-v3.sock"}));
}

TEST(Dispatch, AttachToAMissingSessionGetsExitedWithoutCode)
{
    DaemonHarness h;
    auto app = h.connect();
    // The reply is exited and not silence. It carries the id that was asked for, and its empty
    // object means that no exit code is known.
    h.send(app, Frame(Kind::attach, tabA));
    ASSERT_EQ(app->kinds(), (std::vector{Kind::exited}));
    EXPECT_EQ(app->frames[0].session, tabA);
    EXPECT_EQ(app->frames[0].payloadText(), "{}");
}

TEST(Dispatch, AttachWithoutSizeReplaysThenClaims)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA);
    runner->emit("hello\r\n");
    auto second = h.connect();
    h.send(second, Frame(Kind::attach, tabA));
    // The order is a rule for clients: the past output comes first, replayDone marks where it
    // ends, and the session's present state follows. The last frame says who owns the size, which
    // is still the creator.
    ASSERT_EQ(second->kinds(),
              (std::vector{Kind::output, Kind::replayDone, Kind::info, Kind::agentState, Kind::sizeOwner}));
    EXPECT_EQ(second->frames[0].payloadText(), "hello\r\n");
    EXPECT_EQ(second->frames[3].payloadText(), "{\"state\":\"none\"}");
    EXPECT_FALSE(owner(second->frames[4]).yours);
    // Attaching without a size cannot take the size over at once, as there is nothing to resize
    // to. The wish is kept as a claim on the peer until it sends a resize.
    EXPECT_TRUE(second->claims.contains(tabA));

    // Its next resize settles the claim.
    second->take();
    // Clears what the app got from the earlier output, so that the frames counted below come from
    // the resize alone.
    app->take();
    h.send(second, sizeFrame(Kind::resize, tabA, 120, 40));
    // A claim settled by a resize announces the new owner first and the new size second. An attach
    // that brings its size does it the other way round.
    ASSERT_EQ(second->kinds(), (std::vector{Kind::sizeOwner, Kind::sizeOwner}));
    EXPECT_TRUE(owner(second->frames[0]).yours);
    EXPECT_EQ(owner(second->frames[1]).cols, 120);
    ASSERT_EQ(app->kinds(), (std::vector{Kind::sizeOwner, Kind::sizeOwner}));
    EXPECT_FALSE(owner(app->frames[0]).yours);
    // The announcements alone are not enough: the shell's own window has to be set to the new size
    // as well.
    EXPECT_EQ(runner->windows.back(), std::make_pair(120, 40));
}

TEST(Dispatch, AttachWithNothingPrintedStartsWithReplayDone)
{
    DaemonHarness h;
    auto app = h.connect();
    h.create(app, tabA);
    auto second = h.connect();
    h.send(second, Frame(Kind::attach, tabA));
    ASSERT_FALSE(second->frames.empty());
    // No empty output frame is sent for an empty replay, yet replayDone still comes, so a client
    // can wait for it in either case.
    EXPECT_EQ(second->frames[0].kind, Kind::replayDone);
}

TEST(Dispatch, AttachWithASizeTakesOwnershipBetweenReplayDoneAndInfo)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA, 80, 24);
    auto second = h.connect();
    app->take();
    h.send(second, sizeFrame(Kind::attach, tabA, 100, 30));
    // From 80x24 to 100x30: the first sizeOwner tells the new size, the second the new owner, and
    // the last is the one that ends an attach without a size too. Both changes come after
    // replayDone, so the replay is complete before the window changes.
    ASSERT_EQ(second->kinds(), (std::vector{Kind::replayDone, Kind::sizeOwner, Kind::sizeOwner, Kind::info,
                                            Kind::agentState, Kind::sizeOwner}));
    // The resize is announced with the owner of that moment, then the change of owner.
    EXPECT_FALSE(owner(second->frames[1]).yours);
    EXPECT_EQ(owner(second->frames[1]).cols, 100);
    EXPECT_TRUE(owner(second->frames[2]).yours);
    EXPECT_TRUE(owner(second->frames[5]).yours);
    // The size is also remembered on the peer, per session, apart from the size the session has
    // now.
    EXPECT_EQ(second->sizes[tabA], (TermProtocol::Size{100, 30}));
    ASSERT_EQ(app->kinds(), (std::vector{Kind::sizeOwner, Kind::sizeOwner}));
    EXPECT_TRUE(owner(app->frames[0]).yours);
    EXPECT_FALSE(owner(app->frames[1]).yours);
}

TEST(Dispatch, LargeReplayIsSentInFramesOfAtMostOneMebibyte)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA);
    // Fills the replay buffer to exactly its capacity, so nothing is pushed out and the total
    // below can be compared with the constant.
    std::string big(replayCapacity, 'z');
    runner->emit(big);
    auto second = h.connect();
    h.send(second, Frame(Kind::attach, tabA));
    auto outputs = second->framesOf(Kind::output);
    // Two frames follow from the ratio of replayCapacity to rawChunkLength; changing either
    // constant can change this count.
    ASSERT_EQ(outputs.size(), 2u);
    std::size_t total = 0;
    for (const auto& f : outputs) {
        EXPECT_LE(f.payload.size(), TermProtocol::rawChunkLength);
        total += f.payload.size();
    }
    EXPECT_EQ(total, replayCapacity);
}

TEST(Dispatch, OutputReachesOnlyAttachedPeers)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA);
    // Connected but never attached: output goes by attachment, not by connection.
    auto bystander = h.connect();
    app->take();
    bystander->take();
    runner->emit("abc");
    ASSERT_EQ(app->kinds(), (std::vector{Kind::output}));
    EXPECT_EQ(app->frames[0].payloadText(), "abc");
    EXPECT_TRUE(bystander->frames.empty());
}

TEST(Dispatch, EndedTellsEveryPeerAndDetachesThem)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA);
    auto bystander = h.connect();
    // A phone that is not authorized is connected like the others, but broadcasts must pass it by,
    // even the end of a session.
    auto unauthorized = h.connect(true, false);
    app->take();
    bystander->take();
    runner->emit("bye\n");
    runner->exit(3);
    EXPECT_EQ(app->kinds(), (std::vector{Kind::output, Kind::exited}));
    EXPECT_EQ(app->frames[1].payloadText(), "{\"code\":3}");
    // The end of a session goes to peers that never attached to it too, whereas the output before
    // it did not.
    EXPECT_EQ(bystander->kinds(), (std::vector{Kind::exited}));
    EXPECT_TRUE(unauthorized->frames.empty());
    // The id has to leave the peer's attached set along with the session, or the peer would keep
    // pointing at a session that is gone.
    EXPECT_FALSE(app->attached.contains(tabA));
    EXPECT_EQ(h.daemon->sessionCount(), 0u);

    // Requests for the ended session: nothing, except attach.
    app->take();
    // The same size payload is sent with each kind. What matters is that the session lookup finds
    // nothing and the request ends there without a reply.
    for (Kind kind : {Kind::input, Kind::resize, Kind::focus, Kind::close, Kind::seen}) {
        h.send(app, sizeFrame(kind, tabA, 80, 24));
    }
    EXPECT_TRUE(app->frames.empty());
    h.send(app, Frame(Kind::attach, tabA));
    EXPECT_EQ(app->kinds(), (std::vector{Kind::exited}));
}

TEST(Dispatch, StartFailureShowsTheErrorThenExitsWithoutCode)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA);
    app->take();
    // The session exists from the create on, and the failure arrives later through the runner's
    // callback. It is then shown as ordinary output and ended like a shell that exited, but with
    // no code.
    runner->callbacks.failedToStart("/nonexistent: No such file or directory");
    ASSERT_EQ(app->kinds(), (std::vector{Kind::output, Kind::exited}));
    EXPECT_EQ(app->frames[0].payloadText(),
              "\r\nThe shell could not start: /nonexistent: No such file or directory\r\n");
    EXPECT_EQ(app->frames[1].payloadText(), "{}");
    EXPECT_EQ(h.daemon->sessionCount(), 0u);
}

TEST(Dispatch, ListIsOrderedByCreation)
{
    DaemonHarness h;
    auto app = h.connect();
    // The ids run downwards from 50 to 46, so a list sorted by id would come out reversed and
    // fail; only creation order passes.
    for (int i = 0; i < 5; ++i) h.create(app, tab(50 - i));
    app->take();
    h.send(app, Frame(Kind::list, TermProtocol::noSession));
    ASSERT_EQ(app->kinds(), (std::vector{Kind::sessions}));
    auto list = TermProtocol::decode<std::vector<TermProtocol::SessionInfo>>(app->frames[0].payload);
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ((*list)[i].id, tab(50 - i));
}

TEST(Dispatch, InputIsWrittenAndWakesANeedsYouAgent)
{
    DaemonHarness h;
    auto app = h.connect();
    auto runner = h.create(app, tabA);
    auto bystander = h.connect();
    h.daemon->setAgent(tabA, AgentState::needsYou("Allow?"));
    app->take();
    bystander->take();
    h.send(app, Frame(Kind::input, tabA, TermProtocol::bytesOf("y")));
    EXPECT_EQ(std::string(runner->input.begin(), runner->input.end()), "y");
    // The bystander is not attached and still hears of the change: agent states are broadcast,
    // unlike output. Typing counts as the answer the agent waited for, so the state becomes
    // working.
    ASSERT_EQ(bystander->kinds(), (std::vector{Kind::agentState}));
    EXPECT_EQ(bystander->frames[0].payloadText(), "{\"state\":\"working\"}");
}

TEST(Dispatch, SeenTurnsDoneIntoIdleOnly)
{
    DaemonHarness h;
    auto app = h.connect();
    h.create(app, tabA);
    h.daemon->setAgent(tabA, AgentState::working());
    app->take();
    h.send(app, Frame(Kind::seen, tabA));
    // Looking at a tab must not end a working state; only done is turned into idle.
    EXPECT_TRUE(app->frames.empty());
    h.daemon->setAgent(tabA, AgentState::done());
    app->take();
    h.send(app, Frame(Kind::seen, tabA));
    ASSERT_EQ(app->kinds(), (std::vector{Kind::agentState}));
    EXPECT_EQ(app->frames[0].payloadText(), "{\"state\":\"idle\"}");
}

TEST(Dispatch, SetAgentToTheSameStateSendsNothing)
{
    DaemonHarness h;
    auto app = h.connect();
    h.create(app, tabA);
    h.daemon->setAgent(tabA, AgentState::needsYou("a"));
    app->take();
    h.daemon->setAgent(tabA, AgentState::needsYou("a"));
    EXPECT_TRUE(app->frames.empty());
    // The message is part of the comparison, so the same state with another text is a change and
    // is sent.
    h.daemon->setAgent(tabA, AgentState::needsYou("b"));
    EXPECT_EQ(app->kinds(), (std::vector{Kind::agentState}));
}

TEST(Dispatch, StrayKindsFromTheAppAreIgnored)
{
    DaemonHarness h;
    auto app = h.connect();
    h.create(app, tabA);
    app->take();
    for (Kind kind : {Kind::output, Kind::welcome, Kind::auth, Kind::pairRequest, Kind::pairNonce, Kind::sizeOwner}) {
        h.send(app, Frame(kind, tabA, TermProtocol::bytesOf("{}")));
    }
    EXPECT_TRUE(app->frames.empty());
    // Ignored means just that: an unexpected kind does not cost the peer its connection.
    EXPECT_TRUE(h.daemon->isRegistered(*app));
}

// MARK: phones

TEST(Dispatch, UnauthorizedPhoneFramesGoToThePhoneService)
{
    DaemonHarness h;
    auto phone = h.connect(true, false);
    h.send(phone, Frame(Kind::hello, TermProtocol::noSession));
    h.send(phone, Frame(Kind::list, TermProtocol::noSession));
    // Not even a hello is answered by the dispatcher before the phone is authorized. Both frames
    // are handed on, whatever their kind, and the fake service records one call for each.
    EXPECT_TRUE(phone->frames.empty());
    ASSERT_TRUE(h.remote);
    EXPECT_EQ(h.remote->calls, (std::vector<std::string>{"unauthorized", "unauthorized"}));
}

TEST(Dispatch, AppOnlyKindsFromAPhoneDoNothing)
{
    DaemonHarness h;
    auto app = h.connect();
    auto phone = h.connect(true, true);
    h.remote = nullptr;
    for (Kind kind : {Kind::closeAll, Kind::remoteConfig, Kind::pairDecision, Kind::revoke, Kind::tailnetSignOut}) {
        // The payload is one that remoteConfig accepts from the app, so for that kind it is the
        // sender and not a decoding failure that stops it.
        h.send(phone, Frame(kind, TermProtocol::noSession, TermProtocol::bytesOf("{\"enabled\":true}")));
    }
    // With no session open, a closeAll from the app ends the daemon at once, so an exit would show
    // here if the phone's were obeyed.
    EXPECT_TRUE(h.exits.empty());
    EXPECT_FALSE(h.daemon->exiting());
    EXPECT_TRUE(app->frames.empty());
    EXPECT_TRUE(phone->frames.empty());
    EXPECT_EQ(h.remote, nullptr); // the phone service was not even needed
}

TEST(Dispatch, AppKindsForThePhoneServiceAreDecodedFirst)
{
    DaemonHarness h;
    auto app = h.connect();
    h.send(app, Frame(Kind::remoteConfig, TermProtocol::noSession, TermProtocol::bytesOf("{\"enabled\":true}")));
    h.send(app, Frame(Kind::remoteConfig, TermProtocol::noSession, TermProtocol::bytesOf("nope")));
    h.send(app, Frame(Kind::pairDecision, TermProtocol::noSession, TermProtocol::bytesOf("{}")));
    h.send(app, Frame(Kind::tailnetSignOut, TermProtocol::noSession));
    ASSERT_TRUE(h.remote);
    // Four frames give two calls: the text that is not JSON and the decision without its fields
    // are dropped before the service sees them. A sign-out has no payload to decode.
    EXPECT_EQ(h.remote->calls, (std::vector<std::string>{"apply", "tailnetSignOut"}));
}

TEST(Dispatch, RevokeDropsThatPhonesConnectionsAndPublishes)
{
    DaemonHarness h;
    auto app = h.connect();
    const Uuid phoneId = tab(900);
    auto revoked = h.connect(true, true);
    revoked->phone = phoneId;
    auto kept = h.connect(true, true);
    kept->phone = tab(901);
    h.send(app, TermProtocol::makeFrame(Kind::revoke, TermProtocol::noSession, TermProtocol::Revoke{phoneId}));
    EXPECT_FALSE(h.daemon->isRegistered(*revoked));
    EXPECT_EQ(revoked->closeCount, 1);
    EXPECT_TRUE(h.daemon->isRegistered(*kept));
    ASSERT_TRUE(h.remote);
    // The order matters: the phone is removed first, then its connection is dropped, which reports
    // peerLeft, and the status is published last, so it no longer counts that phone. A single
    // peerLeft shows that the other phone was left alone.
    EXPECT_EQ(h.remote->calls, (std::vector<std::string>{"removePhone", "peerLeft", "publishStatus"}));
}

TEST(Dispatch, PhoneCreateAsksTheFirstAppToOpenATab)
{
    DaemonHarness h;
    auto phone = h.connect(true, true);
    h.send(phone, Frame(Kind::create, tabA));
    // A phone cannot start a shell by itself; an app has to open the tab. With none connected the
    // request is refused at once with exited.
    ASSERT_EQ(phone->kinds(), (std::vector{Kind::exited})) << "no app connected";
    phone->take();

    auto app = h.connect();
    auto secondApp = h.connect();
    // The same tab is asked for again with the clock unmoved and goes through, so a refused
    // request is not remembered as an open one.
    h.send(phone, Frame(Kind::create, tabA));
    EXPECT_TRUE(phone->frames.empty());
    // Only the app that connected first is asked. Asking both would have two apps open the same
    // tab.
    ASSERT_EQ(app->kinds(), (std::vector{Kind::openTab}));
    EXPECT_EQ(app->frames[0].session, tabA);
    EXPECT_TRUE(app->frames[0].payload.empty());
    EXPECT_TRUE(secondApp->frames.empty());

    h.send(phone, Frame(Kind::create, tabA));
    EXPECT_EQ(phone->kinds(), (std::vector{Kind::exited})) << "same tab again within 10 s";
    phone->take();

    // The app creates it: the phone hears of it, and another phone create for it is ignored.
    h.create(app, tabA);
    EXPECT_EQ(phone->kinds(), (std::vector{Kind::sessions}));
    phone->take();
    // A create for a running session or for the nil id gets no reply at all. An exited here would
    // tell the phone that a live tab had ended.
    h.send(phone, Frame(Kind::create, tabA));
    h.send(phone, Frame(Kind::create, TermProtocol::noSession));
    EXPECT_TRUE(phone->frames.empty());
}

TEST(Dispatch, PhoneCreateThrottle)
{
    DaemonHarness h;
    auto app = h.connect();
    auto phone = h.connect(true, true);
    // Four different tabs at the same moment are all let through, so the limit counts requests and
    // not just repeats of one tab.
    for (int i = 1; i <= 4; ++i) h.send(phone, Frame(Kind::create, tab(i)));
    EXPECT_EQ(app->framesOf(Kind::openTab).size(), 4u);
    EXPECT_TRUE(phone->frames.empty());
    h.send(phone, Frame(Kind::create, tab(5)));
    EXPECT_EQ(phone->kinds(), (std::vector{Kind::exited})) << "a fifth open request";
    phone->take();

    h.advance(9.9);
    h.send(phone, Frame(Kind::create, tab(6)));
    EXPECT_EQ(phone->kinds(), (std::vector{Kind::exited})) << "still inside the window";
    phone->take();
    h.advance(0.1);
    h.send(phone, Frame(Kind::create, tab(7)));
    EXPECT_TRUE(phone->frames.empty()) << "requests 10 s old are pruned";
    // Four requests at the start and one after the window make five; the refused ones for tabs 5
    // and 6 never reached the app.
    EXPECT_EQ(app->framesOf(Kind::openTab).size(), 5u);
}

TEST(Dispatch, PhoneCreateStopsAtThirtyTabsAndRequests)
{
    DaemonHarness h;
    auto app = h.connect();
    // The sessions are made before the phone connects, so it gets no session lists that would
    // spoil the checks for empty frames. Their ids, 100 to 126, stay clear of the tabs asked for
    // below.
    for (int i = 0; i < 27; ++i) h.create(app, tab(100 + i));
    auto phone = h.connect(true, true);
    h.send(phone, Frame(Kind::create, tab(1)));
    h.send(phone, Frame(Kind::create, tab(2)));
    h.send(phone, Frame(Kind::create, tab(3)));
    EXPECT_TRUE(phone->frames.empty()) << "27 + 2 is below 30";
    // Three requests are pending, which is still below the limit of four in ten seconds, so this
    // refusal can only come from the limit on tabs: 27 sessions and 3 requests make 30.
    h.send(phone, Frame(Kind::create, tab(4)));
    EXPECT_EQ(phone->kinds(), (std::vector{Kind::exited})) << "27 + 3 is not";
}

// MARK: peers

TEST(Dispatch, DropIsOnceAndStopsFurtherFrames)
{
    DaemonHarness h;
    auto app = h.connect();
    h.daemon->drop(*app);
    // Dropping a peer that is already gone must do nothing, since several paths may drop the same
    // one; its connection is closed once.
    h.daemon->drop(*app);
    EXPECT_EQ(app->closeCount, 1);
    // Frames that were already read can still arrive after the drop. They are ignored because the
    // peer is no longer registered.
    h.send(app, Frame(Kind::hello, TermProtocol::noSession));
    EXPECT_TRUE(app->frames.empty());
}

// A peer whose send drops another peer in the middle of a broadcast.
class DroppingPeer : public FakePeer {
public:
    // Keeps the daemon by reference, so the daemon has to outlive this peer's last send. The
    // victim is held weakly, so that this peer does not keep it alive.
    DroppingPeer(Daemon& daemon, std::shared_ptr<Peer> victim) : daemon_(daemon), victim_(std::move(victim)) {}
    void send(const Frame& frame) override
    {
        FakePeer::send(frame);
        // lock() holds the victim for the length of the drop, so the reference passed stays valid
        // even if the daemon lets go of it. Once the victim is destroyed, later sends find nothing
        // to drop.
        if (auto v = victim_.lock()) daemon_.drop(*v);
    }
    Daemon& daemon_;
    std::weak_ptr<Peer> victim_;
};

TEST(Dispatch, DroppingAPeerMidBroadcastIsSafe)
{
    DaemonHarness h;
    auto app = h.connect();
    h.create(app, tabA);
    auto victim = std::make_shared<FakePeer>();
    auto dropper = std::make_shared<DroppingPeer>(*h.daemon, victim);
    // The dropper joins before the victim, so a broadcast that goes in order of joining reaches it
    // while the victim is still to come.
    h.daemon->add(dropper);
    h.daemon->add(victim);
    // Gives up the test's own reference. Otherwise the victim would outlive the drop in any case,
    // and a broadcast left with a dangling peer would go unnoticed.
    victim.reset();
    h.daemon->setAgent(tabA, AgentState::working());
    EXPECT_EQ(dropper->kinds(), (std::vector{Kind::agentState}));
    // The app and the dropper remain; the victim is gone from the list.
    EXPECT_EQ(h.daemon->allPeers().size(), 2u);
}

} // namespace
} // namespace corvalune::test
