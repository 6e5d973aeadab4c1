// The island's player pane as a widget over a real now-playing engine with a scripted player, on hand-turned
// clocks: what each press and drag sends to the player, what it sends when no player can be commanded,
// the settings button's notification, the scrolling title, a real pointer event through GTK, and
// screenshots of each look for a person to check.
#include "Corvalune/music/extras/NowPlayingPane.hpp"

#include "music/media/FakeProvider.hpp"
#include "music/media/FakeWorkspace.hpp"
#include "music/media/ManualScheduler.hpp"
#include "window/GtkWorld.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace corvalune::app {
namespace {

using Target = NowPlayingView::Target;
using corvalune::test::spinUntil;

// Trust is refused each time and each request is noted, so a test can press repeatedly and count
// how often the user would have been asked. No real system prompt is involved.
class RecordingTrust final : public AccessibilityTrust {
public:
    bool isTrusted() const override { return false; }
    bool requestTrust(bool prompt) override
    {
        prompts.push_back(prompt);
        return false;
    }
    // One entry per request, holding whether it asked for the prompt to be shown.
    std::vector<bool> prompts;
};

// A pane over an engine with one scripted player, drawn 376 × 102 as in the island.
struct PaneWorld {
    static constexpr double width = 376;
    static constexpr double height = 102;

    // The engine and the pane read this one clock and the scheduler is built on it, so the song's
    // position, the polling and the animation share one time. It must be declared before the
    // scheduler, whose initializer uses it.
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    std::shared_ptr<test::ManualScheduler> scheduler = std::make_shared<test::ManualScheduler>(clock);
    std::shared_ptr<test::FakeWorkspace> workspace = std::make_shared<test::FakeWorkspace>();
    std::shared_ptr<test::FakeProvider> player = std::make_shared<test::FakeProvider>(MediaSource::spotify());
    std::shared_ptr<RecordingTrust> trust = std::make_shared<RecordingTrust>();
    std::shared_ptr<AccessibilityPermission> permission;
    std::shared_ptr<NowPlayingController> engine;
    // Built from the workspace above it, so the declaration order of the two matters.
    SourceIcon icons{workspace};
    NotificationCenter center;
    Published<bool> display{true}; // whether anything on screen can be seen
    // The pane is given plain pointers to the icons, the center and the display flag. Declared
    // after them, it is destroyed before they are.
    std::unique_ptr<NowPlayingPane> pane;
    // Counts calls of the permission function given to the pane, which shows when the pane first
    // looks the permission up.
    int permissionLookups = 0;

    explicit PaneWorld(std::optional<ProviderState> state, bool controllable = true)
    {
        // The known identifier is the one the Spotify source carries. With an icon to find, the
        // pane shows its app button, which the tests click.
        workspace->known = {"com.spotify.client"};
        workspace->icon = Gdk::Pixbuf::create(Gdk::COLORSPACE_RGB, true, 8, 32, 32);
        workspace->icon->fill(0x1DB954FF);
        player->controllable = controllable;
        // Control and state are set before the engine starts, so its first look at the player
        // already finds them.
        player->state = std::move(state);
        NowPlayingEnvironment env;
        env.clock = clock;
        // Both queues run on the same manual scheduler, so background and main work happen on the
        // test's own thread and only when the test lets them.
        env.queue = std::make_shared<test::ManualQueue>(scheduler);
        env.main = std::make_shared<test::ManualQueue>(scheduler);
        env.switches = test::switchesWithoutBridge();
        env.workspace = workspace;
        engine = NowPlayingController::create(ProviderList{player}, env);
        engine->start();
        // Lets the engine's first work finish before the pane is built, so the pane starts with
        // the player's song and not with an empty snapshot.
        scheduler->runUntilIdle();
        permission = AccessibilityPermission::create(trust, workspace, env.main, "/proc/self/exe");
        NowPlayingPane::Environment paneEnv;
        paneEnv.clock = clock;
        paneEnv.icons = &icons;
        paneEnv.center = &center;
        // Handed over as a function and not as the object, so that the moment of the lookup can be
        // observed.
        paneEnv.permission = [this] {
            ++permissionLookups;
            return permission;
        };
        paneEnv.reduceMotion = false;
        paneEnv.displayVisible = &display;
        pane = std::make_unique<NowPlayingPane>(engine, Rgb{0.95, 0.55, 0.25, 1}, paneEnv);
        // Lays the pane out and measures the title, so that tests can read the layout and the
        // title's overflow straight away.
        paint();
    }

    // Reports volume, shuffle and repeat, so that every playback and volume control appears. The
    // position, 50 of 200 s, is a quarter, which the pixel checks in the screenshot test rely on.
    static ProviderState song(bool playing = true)
    {
        ProviderState s = test::FakeProvider::track("a", playing, 50, 200);
        s.title = "Holding Pattern";
        s.artist = "The Quiet Hours";
        s.album = "Night Flights";
        s.volume = 0.4;
        s.shuffle = true;
        s.repeatMode = RepeatMode::all;
        return s;
    }

    // Paints onto black, as the island does, and keeps the picture.
    Cairo::RefPtr<Cairo::ImageSurface> paint()
    {
        auto surface = Cairo::ImageSurface::create(Cairo::FORMAT_ARGB32, int(width), int(height));
        auto cr = Cairo::Context::create(surface);
        cr->set_source_rgb(0, 0, 0);
        cr->paint();
        pane->paint(cr->cobj(), width, height);
        // Cairo may hold back drawing; flushing makes the pixels complete before a caller reads
        // them from memory.
        surface->flush();
        return surface;
    }

    void screenshot(const std::string& name)
    {
        const char* folder = std::getenv("CORVALUNE_SCREENSHOTS");
        // An environment variable that is set but empty is treated as unset, and the pictures then
        // go to a screenshots folder under the working directory.
        std::filesystem::path dir = folder && *folder ? folder : std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(dir);
        paint()->write_to_png((dir / ("player-pane-" + name + ".png")).string());
    }

    const NowPlayingView::Hit& hit(Target target)
    {
        // Painting first brings the layout up to the current snapshot. The result refers into the
        // pane's layout, so callers copy the frame out and don't hold the reference across a later
        // paint.
        paint();
        const NowPlayingView::Hit* h = NowPlayingView::find(pane->layout(), target);
        // A missing control ends the test with a clear message here, where returning would mean
        // dereferencing null.
        if (!h) throw std::runtime_error("the pane shows no such control");
        return *h;
    }

    // A press and release at the middle of a control, then whatever the engine queued runs.
    void click(Target target)
    {
        // The point is worked out before the press, so press and release land on the same spot
        // whatever the press changes in the layout.
        const Point middle{hit(target).frame.midX(), hit(target).frame.midY()};
        pane->press(middle);
        pane->release(middle);
        scheduler->runUntilIdle();
    }
};

TEST(NowPlayingPane, EachControlSendsItsCommandToThePlayer)
{
    PaneWorld world(PaneWorld::song());
    struct Row {
        Target target;
        const char* command;
    };
    // The expected modes follow from the song: shuffle is on, so a toggle turns it off, and repeat
    // is on for all, from which the cycle goes to off.
    const Row rows[] = {
        {Target::previous, "previous"},   {Target::playPause, "playPause"}, {Target::next, "next"},
        {Target::shuffle, "shuffle off"}, {Target::repeat, "repeat off"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.command);
        world.player->commands.clear();
        world.click(row.target);
        EXPECT_EQ(world.player->commands, std::vector<std::string>{row.command});
    }

    world.click(Target::artwork);
    world.click(Target::appButton);
    // Both ways of opening the player go through the workspace with the app's identifier, and each
    // click opens it once.
    EXPECT_EQ(world.workspace->opened, (std::vector<std::string>{"com.spotify.client", "com.spotify.client"}));

    int shown = 0;
    auto watch = world.center.observe(corvaluneShowSettings, [&] { ++shown; });
    world.click(Target::settings);
    EXPECT_EQ(shown, 1) << "the settings button asks for the settings window";
    EXPECT_TRUE(world.trust->prompts.empty()) << "nothing asked for the permission";
}

TEST(NowPlayingPane, APressLetGoElsewhereSendsNothing)
{
    PaneWorld world(PaneWorld::song());
    // A copy of the frame, needed because the release point is worked out from it after the press.
    const Rect next = world.hit(Target::next).frame;
    world.pane->press({next.midX(), next.midY()});
    EXPECT_EQ(world.pane->pressedTarget(), Target::next) << "drawn pressed";
    // 20 points below the button, so the release no longer falls on the pressed target and the
    // press is dropped.
    world.pane->release({next.midX(), next.maxY() + 20});
    world.scheduler->runUntilIdle();
    EXPECT_TRUE(world.player->commands.empty());
    EXPECT_FALSE(world.pane->pressedTarget());
}

TEST(NowPlayingPane, TheScrubberFollowsTheFingerAndSeeksOnceOnRelease)
{
    PaneWorld world(PaneWorld::song());
    const Rect bar = world.hit(Target::scrubber).frame;
    // Pressing alone already moves the scrubber to a quarter; no movement is needed first.
    world.pane->press({bar.x + bar.width / 4, bar.midY()});
    EXPECT_DOUBLE_EQ(*world.pane->input().scrubFraction, 0.25);
    // Once the drag has begun only x counts. The point is off the bar in both directions, yet the
    // drag goes on, held to 0.
    world.pane->move({bar.x - 50, bar.midY() + 30}); // off the bar's left end and below it
    EXPECT_DOUBLE_EQ(*world.pane->input().scrubFraction, 0);
    world.pane->move({bar.maxX() + 80, bar.midY()});
    EXPECT_DOUBLE_EQ(*world.pane->input().scrubFraction, 1);
    // Run before the check, so that a seek waiting in a queue would show up as well.
    world.scheduler->runUntilIdle();
    EXPECT_TRUE(world.player->seeks.empty()) << "nothing is sent while dragging";
    world.pane->release({bar.maxX() + 80, bar.midY()});
    world.scheduler->runUntilIdle();
    // The pane works in fractions and the player in seconds: 1 × 200 s gives 200. The earlier
    // positions 0.25 and 0 leave no trace.
    EXPECT_EQ(world.player->seeks, std::vector<double>{200}) << "one seek, to the end";
    // With the fraction gone, the bar follows the song's own position again.
    EXPECT_FALSE(world.pane->input().scrubFraction);
}

TEST(NowPlayingPane, TheVolumeSliderSendsEveryChangeAndMuteRemembersTheLevel)
{
    PaneWorld world(PaneWorld::song());
    world.click(Target::mute);
    // The engine spaces volume changes by this interval, so time must pass for each level to have
    // gone out before the next click.
    world.scheduler->advance(NowPlayingController::volumeInterval);
    EXPECT_EQ(world.player->volumes, std::vector<double>{0});
    world.click(Target::mute);
    world.scheduler->advance(NowPlayingController::volumeInterval);
    EXPECT_EQ(world.player->volumes, (std::vector<double>{0, 0.4})) << "unmuting restores 0.4";

    world.player->volumes.clear();
    world.scheduler->advance(1); // a quiet spell: the next level goes out at once
    const Rect slider = world.hit(Target::volume).frame;
    world.pane->press({slider.x + slider.width / 2, slider.midY()});
    // The middle of the slider is 0.5, shown at once although the song's last reported level was
    // 0.4.
    EXPECT_DOUBLE_EQ(world.pane->input().volume, 0.5) << "the slider shows the finger's level";
    EXPECT_EQ(world.player->volumes, std::vector<double>{0.5}) << "sent while dragging";
    world.pane->move({slider.maxX() + 30, slider.midY()});
    // Past the slider's end the level is held to 1. The release at the same point adds no further
    // entry, so 1 appears once in the list below.
    world.pane->release({slider.maxX() + 30, slider.midY()});
    world.scheduler->advance(1);
    EXPECT_EQ(world.player->volumes, (std::vector<double>{0.5, 1}));
}

TEST(NowPlayingPane, WithoutAControllablePlayerEveryWayLeadsToThePermission)
{
    PaneWorld world(PaneWorld::song(), false);
    // The constructor has already painted the pane into an image, and that doesn't count as
    // showing it.
    EXPECT_EQ(world.permissionLookups, 0) << "nothing reads the permission before the pane shows";
    world.click(Target::playPause);
    world.click(Target::enableControls);
    world.click(Target::shuffle); // disabled
    EXPECT_TRUE(world.player->commands.empty());
    // One request each from play and from the enable button, both with the prompt. The disabled
    // shuffle button adds none, so two entries follow three clicks.
    EXPECT_EQ(world.trust->prompts, (std::vector<bool>{true, true}));
    EXPECT_EQ(world.workspace->openedURLs, (std::vector<std::string>(2, AccessibilityPermission::settingsAddress)));
    world.screenshot("no-control");
}

TEST(NowPlayingPane, ALongTitleScrollsWhileTheArtworkSettlesAfterAPause)
{
    ProviderState state = PaneWorld::song();
    state.title = "A title far too long to fit in the space the island leaves for it beside the artwork";
    PaneWorld world(state);
    EXPECT_TRUE(world.pane->needsFrames()) << "the title overflows";
    // Advancing by exactly the rest time ends on the last resting moment, so the offset is still 0
    // and any further time counts as movement.
    world.pane->advance(MarqueeText::delay);
    world.paint();
    EXPECT_EQ(world.pane->input().titleOffset, 0) << "resting first";
    world.pane->advance(0.5);
    // Half a second at 26 points a second is 13 points, negative because the text moves left.
    EXPECT_NEAR(world.pane->input().titleOffset, -13, 1e-6) << "26 points a second";

    // Paused: the artwork springs to its smaller size and then the motion comes to rest.
    world.player->state->isPlaying = false;
    // The engine learns of the pause by asking the player, so a whole poll interval must pass
    // before its snapshot changes.
    world.scheduler->advance(NowPlayingController::pollInterval);
    ASSERT_FALSE(world.engine->snapshot().isPlaying);
    world.pane->advance(1.0 / 60);
    EXPECT_LT(world.pane->input().playing, 1);
    // 120 steps of a sixtieth are two seconds of motion, time for the spring to come within 0.01
    // of rest.
    for (int i = 0; i < 120; ++i) world.pane->advance(1.0 / 60);
    EXPECT_NEAR(world.pane->input().playing, 0, 0.01);
}

// The frame clock may tick at any rate; the motion moves on at most 30 times a second, by the clock's time.
TEST(NowPlayingPane, TicksMoveTheMotionAtMostThirtyTimesASecond)
{
    PaneWorld world(PaneWorld::song());
    // Kept as the zero point, since the motion's time need not start at 0.
    const double start = world.pane->input().visualizer.time;
    struct Step {
        double after; // seconds on the clock since the previous tick
        double moved; // seconds of motion since the start, after this tick
    };
    // Time adds up until it reaches a thirtieth of a second, about 0.033, and then the motion
    // takes all of it. 0.02 is too little, 0.02 + 0.02 moves it by 0.04; 0.03 waits, and 0.01 more
    // brings it to 0.08. The 0.005 left waiting joins the 0.5: 0.08 + 0.505 = 0.585.
    const Step steps[] = {{0, 0}, {0.02, 0}, {0.02, 0.04}, {0.03, 0.04}, {0.01, 0.08}, {0.005, 0.08}, {0.5, 0.585}};
    for (const Step& step : steps) {
        world.clock->advance(step.after);
        world.pane->tick();
        EXPECT_NEAR(world.pane->input().visualizer.time - start, step.moved, 1e-6) << "after " << step.after;
    }
}

TEST(NowPlayingPane, WhileTheDisplayIsAwayNothingMovesAndOnItsReturnTheMotionIsAtThePresent)
{
    ProviderState state = PaneWorld::song();
    state.title = "A title far too long to fit in the space the island leaves for it beside the artwork";
    PaneWorld world(state);
    // More than a thirtieth of a second, so this tick does move the motion and the time read below
    // is a fresh one.
    world.clock->advance(0.1);
    ASSERT_TRUE(world.pane->tick()) << "the title overflows";
    const double before = world.pane->input().visualizer.time;

    world.display = false;
    world.clock->advance(5);
    // The return value says whether more frames are wanted. Here it is false although the title
    // still overflows.
    EXPECT_FALSE(world.pane->tick()) << "no frames while the display is away";
    EXPECT_EQ(world.pane->input().visualizer.time, before);

    world.display = true;
    EXPECT_TRUE(world.pane->tick());
    // The clock ran on for 5 s while nothing was drawn, and the first tick afterwards takes up the
    // whole gap in one step.
    EXPECT_NEAR(world.pane->input().visualizer.time, before + 5, 1e-6) << "not where it stopped";
}

TEST(NowPlayingPane, APointerEventThroughGtkPressesTheButtonUnderIt)
{
    PaneWorld world(PaneWorld::song());
    Gtk::Window window;
    window.set_default_size(int(PaneWorld::width), int(PaneWorld::height));
    window.add(*world.pane);
    window.show_all();
    bool painted = false;
    sigc::connection watch = world.pane->painted.connect([&] { painted = true; });
    // Both conditions are needed before the layout can be trusted to match the window: the widget
    // has painted itself and has been given its full width.
    ASSERT_TRUE(spinUntil([&] { return painted && world.pane->get_allocated_width() == int(PaneWorld::width); }));
    // The paint in the constructor left the count at 0; being shown in a window raises it to 1.
    EXPECT_EQ(world.permissionLookups, 1) << "looked up once the pane shows";

    const Rect next = NowPlayingView::find(world.pane->layout(), Target::next)->frame;
    // The two events go through the widget's own handlers, not through press and release called
    // directly, so the signal wiring is tested too.
    for (GdkEventType type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
        GdkEvent* event = gdk_event_new(type);
        // Freeing a GDK event drops a reference to its window, so the event must hold one of its
        // own. Without it the pane's window would lose a reference it still needs.
        event->button.window = GDK_WINDOW(g_object_ref(world.pane->get_window()->gobj()));
        event->button.button = 1;
        event->button.x = next.midX();
        event->button.y = next.midY();
        gdk_event_set_device(event, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default())));
        gtk_widget_event(GTK_WIDGET(world.pane->gobj()), event);
        gdk_event_free(event);
    }
    world.scheduler->runUntilIdle();
    EXPECT_EQ(world.player->commands, std::vector<std::string>{"next"});
    // The handler writes to a local variable by reference, so it is disconnected before that
    // variable goes out of scope.
    watch.disconnect();
    // The pane belongs to the world, while the window is destroyed first. Taking the pane out
    // keeps the window's end from reaching it.
    window.remove();
}

TEST(NowPlayingPane, Screenshots)
{
    {
        PaneWorld world(PaneWorld::song());
        world.screenshot("playing");
        // The accent fills the bar up to a quarter (50 of 200 s): accent left of it, the faint track right.
        auto surface = world.paint();
        const Rect bar = *world.pane->layout().bar;
        // Finds a pixel on the bar's middle line: whole rows by the stride, which may be wider
        // than the picture, then four bytes per pixel. Index 2 is red in the byte order noted
        // below.
        auto pixel = [&](double x) {
            return surface->get_data() + int(bar.midY()) * surface->get_stride() + int(x) * 4; // BGRA
        };
        // The accent's red is 0.95, about 242 of 255, well above 200. The samples at 20 and 30
        // percent lie on either side of the fill's end at 25.
        EXPECT_GT(pixel(bar.x + bar.width * 0.2)[2], 200) << "accent red";
        EXPECT_LT(pixel(bar.x + bar.width * 0.3)[2], 80) << "the track";
    }
    {
        ProviderState state = PaneWorld::song(false);
        // Clearing the optional values means the player doesn't report them, which is not the same
        // as a volume of 0 or a mode that is off.
        state.volume.reset();
        state.shuffle.reset();
        state.repeatMode.reset();
        PaneWorld world(state);
        world.screenshot("paused-no-volume");
    }
    {
        // A player without any state gives the engine no song, so the pane draws its empty look.
        PaneWorld world(std::nullopt);
        EXPECT_FALSE(world.pane->layout().player);
        world.screenshot("empty");
    }
}

} // namespace
} // namespace corvalune::app
