// The island on a real X server (Xvfb, 1920 × 1080, no window manager, no compositor): where its window
// sits, what hovering, the hot key and clicks do, and which pixels it paints. Each test starts its own
// driver process; the driver's log is kept when a test fails.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Xlib's macros (None, Bool, Status) clash with other headers; it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void pause(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

// Runs a command and returns its standard output.
std::string run(const std::string& command)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    return out;
}

// The island's driver process with its standard input and output.
class Driver {
public:
    explicit Driver(std::vector<std::string> settings = {})
    {
        const char* program = std::getenv("CORVALUNE_ISLAND_DRIVER");
        if (!program) throw std::runtime_error("CORVALUNE_ISLAND_DRIVER is not set");
        std::string pattern = (fs::temp_directory_path() / "island-gui-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        dir_ = pattern;
        fs::create_directories(dir_ / "home");
        fs::create_directories(dir_ / "config");
        fs::create_directories(dir_ / "data");
        fs::create_directories(dir_ / "cache");
        fs::create_directories(dir_ / "runtime");
        fs::permissions(dir_ / "runtime", fs::perms::owner_all);

        int in[2];
        int out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        const std::string log = (dir_ / "driver.log").string();
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

        std::vector<std::string> args{program};
        args.insert(args.end(), settings.begin(), settings.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        // A clean environment: only the display, the session bus and our own folders.
        std::vector<std::string> env{
            "HOME=" + (dir_ / "home").string(),
            "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
            "XDG_DATA_HOME=" + (dir_ / "data").string(),
            "XDG_CACHE_HOME=" + (dir_ / "cache").string(),
            "XDG_RUNTIME_DIR=" + (dir_ / "runtime").string(),
            "CORVALUNE_VERBOSE=1",
            "PATH=/usr/bin:/bin",
            "NO_AT_BRIDGE=1",
        };
        for (const char* name :
             {"DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "XAUTHORITY", "G_DEBUG"}) {
            if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);

        if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("could not start the driver");
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        input_ = in[1];
        output_ = out[0];
        reader_ = std::thread([this] { readLoop(); });
    }

    ~Driver()
    {
        send("quit");
        close(input_);
        int status = 0;
        for (int i = 0; i < 50 && waitpid(pid_, &status, WNOHANG) == 0; ++i) pause(100ms);
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
        reader_.join();
        close(output_);
        if (::testing::Test::HasFailure() || std::getenv("ISLAND_GUI_KEEP")) {
            std::cerr << "driver log kept in " << dir_ << "\n";
        } else {
            std::error_code ec;
            fs::remove_all(dir_, ec);
        }
    }

    void send(const std::string& command)
    {
        std::string line = command + "\n";
        [[maybe_unused]] auto n = write(input_, line.data(), line.size());
    }

    // Waits (up to a generous bound) for a line, and returns its index in the output.
    std::optional<std::size_t> waitFor(const std::string& line, std::size_t from = 0, std::chrono::seconds bound = 30s)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard lock(mutex_);
                for (std::size_t i = from; i < lines_.size(); ++i) {
                    if (lines_[i] == line) return i;
                }
            }
            pause(20ms);
        }
        return std::nullopt;
    }

    std::vector<std::string> lines()
    {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    std::size_t lineCount()
    {
        std::lock_guard lock(mutex_);
        return lines_.size();
    }

    // The state lines from a given index on.
    std::vector<std::string> statesSince(std::size_t from)
    {
        std::vector<std::string> result;
        auto all = lines();
        for (std::size_t i = from; i < all.size(); ++i) {
            if (all[i].rfind("state ", 0) == 0) result.push_back(all[i].substr(6));
        }
        return result;
    }

    unsigned long window()
    {
        const auto end = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < end) {
            for (const auto& l : lines()) {
                if (l.rfind("window ", 0) == 0) return std::stoul(l.substr(7));
            }
            pause(20ms);
        }
        return 0;
    }

    std::string log()
    {
        std::ifstream in(dir_ / "driver.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path dir() const { return dir_; }

private:
    void readLoop()
    {
        std::string pending;
        char buffer[256];
        while (true) {
            ssize_t n = read(output_, buffer, sizeof buffer);
            if (n <= 0) break;
            pending.append(buffer, n);
            std::size_t nl;
            while ((nl = pending.find('\n')) != std::string::npos) {
                std::lock_guard lock(mutex_);
                lines_.push_back(pending.substr(0, nl));
                pending.erase(0, nl + 1);
            }
        }
    }

    fs::path dir_;
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

struct Pixel {
    int r = 0, g = 0, b = 0;
    bool isBlack() const { return r < 24 && g < 24 && b < 24; }
    bool isGrey() const { return std::abs(r - 0x80) < 8 && std::abs(g - 0x80) < 8 && std::abs(b - 0x80) < 8; }
};

std::ostream& operator<<(std::ostream& os, const Pixel& p)
{
    return os << "rgb(" << p.r << "," << p.g << "," << p.b << ")";
}

// A root-window screenshot taken with ImageMagick's import, read back as PPM for pixel probes.
class Screenshot {
public:
    explicit Screenshot(const fs::path& file)
    {
        const fs::path ppm = fs::path(file).replace_extension(".ppm");
        run("import -window root '" + file.string() + "' 2>/dev/null; /usr/bin/convert '" + file.string() + "' '" +
            ppm.string() + "' 2>/dev/null");
        std::ifstream in(ppm, std::ios::binary);
        std::string magic;
        int max = 0;
        in >> magic >> width_ >> height_ >> max;
        in.get();
        data_.resize(std::size_t(width_) * height_ * 3);
        in.read(reinterpret_cast<char*>(data_.data()), data_.size());
        ok_ = magic == "P6" && max == 255 && in.good();
    }
    bool ok() const { return ok_; }
    Pixel at(int x, int y) const
    {
        const std::size_t i = (std::size_t(y) * width_ + x) * 3;
        return {data_[i], data_[i + 1], data_[i + 2]};
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<unsigned char> data_;
    bool ok_ = false;
};

// The test's own connection to the X server: a grey desktop and a plain window below the island.
class IslandGuiTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One connection for the whole run: the server resets whenever its last client leaves.
        static Display* shared = XOpenDisplay(nullptr);
        display_ = shared;
        ASSERT_NE(display_, nullptr) << "no X display";
        Window root = DefaultRootWindow(display_);
        XSetWindowBackground(display_, root, grey());
        XClearWindow(display_, root);
        run("xdotool mousemove 1800 900");
        XSync(display_, False);
    }

    void TearDown() override
    {
        if (below_) XDestroyWindow(display_, below_);
        if (display_) XSync(display_, False);
    }

    unsigned long grey() { return 0x808080; }

    // A window below where the panel will be; created before the driver so the panel maps above it.
    void makeWindowBelow(int x, int y, int w, int h)
    {
        XSetWindowAttributes attrs{};
        attrs.background_pixel = grey();
        attrs.event_mask = ButtonPressMask;
        below_ = XCreateWindow(display_, DefaultRootWindow(display_), x, y, w, h, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWEventMask, &attrs);
        XMapWindow(display_, below_);
        XSync(display_, False);
    }

    int buttonPressesBelow()
    {
        XSync(display_, False);
        int count = 0;
        XEvent event;
        while (XCheckWindowEvent(display_, below_, ButtonPressMask, &event)) ++count;
        return count;
    }

    void focusWindowBelow()
    {
        XSetInputFocus(display_, below_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    Screenshot shot(Driver& driver, const std::string& name) { return Screenshot(driver.dir() / (name + ".png")); }

    // A screenshot once `ready` holds for it, or the last one taken after a generous bound: the island paints a
    // little after it reports a state, later still on a loaded machine. The test then checks it as usual.
    Screenshot shotWhen(Driver& driver, const std::string& name, const std::function<bool(const Screenshot&)>& ready)
    {
        const auto end = std::chrono::steady_clock::now() + 20s;
        for (;;) {
            Screenshot s = shot(driver, name);
            if ((s.ok() && ready(s)) || std::chrono::steady_clock::now() >= end) return s;
            pause(50ms);
        }
    }

    Display* display_ = nullptr;
    Window below_ = 0;
};

// A pixel the island should have painted black (the island), grey (the desktop) or anything but grey.
struct Probe {
    enum Kind { black, grey, notGrey };
    int x, y;
    Kind kind;
};

bool holds(const Screenshot& s, const Probe& probe)
{
    const Pixel p = s.at(probe.x, probe.y);
    switch (probe.kind) {
    case Probe::black: return p.isBlack();
    case Probe::grey: return p.isGrey();
    case Probe::notGrey: return !p.isGrey();
    }
    return false;
}

std::function<bool(const Screenshot&)> all(std::vector<Probe> probes)
{
    return [probes = std::move(probes)](const Screenshot& s) {
        return std::all_of(probes.begin(), probes.end(), [&](const Probe& p) { return holds(s, p); });
    };
}

const char* kindName(Probe::Kind kind)
{
    switch (kind) {
    case Probe::black: return "black";
    case Probe::grey: return "grey";
    case Probe::notGrey: return "not grey";
    }
    return "?";
}

void expectProbes(const Screenshot& s, const std::vector<Probe>& probes)
{
    ASSERT_TRUE(s.ok());
    for (const Probe& p : probes) {
        EXPECT_TRUE(holds(s, p)) << p.x << "," << p.y << " should be " << kindName(p.kind) << ": " << s.at(p.x, p.y);
    }
}

struct Geometry {
    int x = -1, y = -1, width = 0, height = 0;
};

Geometry geometryOf(unsigned long window)
{
    std::string info = run("xwininfo -id " + std::to_string(window));
    Geometry g;
    auto field = [&](const std::string& name) {
        auto at = info.find(name);
        return at == std::string::npos ? -1 : std::atoi(info.c_str() + at + name.size());
    };
    g.x = field("Absolute upper-left X:");
    g.y = field("Absolute upper-left Y:");
    g.width = field("Width:");
    g.height = field("Height:");
    return g;
}

// The window's geometry once it reads as expected (the server applies a resize a little later), or the last
// one read after a bound.
Geometry settledGeometry(unsigned long window, const Geometry& expected)
{
    Geometry g;
    for (auto until = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < until;) {
        g = geometryOf(window);
        if (g.x == expected.x && g.y == expected.y && g.width == expected.width && g.height == expected.height) break;
        pause(100ms);
    }
    return g;
}

void expectGeometry(const Geometry& g, const Geometry& expected)
{
    EXPECT_EQ(g.x, expected.x);
    EXPECT_EQ(g.y, expected.y);
    EXPECT_EQ(g.width, expected.width);
    EXPECT_EQ(g.height, expected.height);
}

// The closed island's window: the 274 × 34 activity strip at x 823 with its 9-pixel flare, and the strip's
// clickable margin below it.
constexpr Geometry closedWindow{814, 0, 292, 38};

TEST_F(IslandGuiTest, PanelSitsWhereTheGeometrySays)
{
    Driver driver;
    unsigned long window = driver.window();
    ASSERT_NE(window, 0u) << driver.log();
    expectGeometry(settledGeometry(window, closedWindow), closedWindow);
    std::string state = run("xprop -id " + std::to_string(window) + " _NET_WM_STATE _NET_WM_WINDOW_TYPE");
    EXPECT_NE(state.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_STICKY"), std::string::npos) << state;
    EXPECT_NE(state.find("_NET_WM_STATE_SKIP_TASKBAR"), std::string::npos) << state;
    EXPECT_NE(driver.log().find("[INFO] Attaching to "), std::string::npos) << driver.log();
    EXPECT_NE(driver.log().find(": notch 190\u00D732 (simulated)"), std::string::npos) << driver.log();
}

// The window is never larger than the island: it grows before the island opens and shrinks once it has
// closed, so nothing beside the island takes a click where input shapes do not count.
TEST_F(IslandGuiTest, TheWindowGrowsToTheOpenIslandAndShrinksBackAfterClosing)
{
    Driver driver({"terminalWidth=1400", "terminalHeight=260"});
    unsigned long window = driver.window();
    ASSERT_NE(window, 0u) << driver.log();
    expectGeometry(settledGeometry(window, closedWindow), closedWindow);
    std::size_t from = driver.lineCount();
    driver.send("toggle");
    ASSERT_TRUE(driver.waitFor("settled open", from)) << driver.log();
    // 1400 × 260 centred at 960, with the shadow's 21-pixel reach beside and 27 below.
    const Geometry openWindow{239, 0, 1442, 287};
    expectGeometry(settledGeometry(window, openWindow), openWindow);
    from = driver.lineCount();
    driver.send("toggle");
    ASSERT_TRUE(driver.waitFor("settled closed", from)) << driver.log();
    expectGeometry(settledGeometry(window, closedWindow), closedWindow);
}

TEST_F(IslandGuiTest, ClosedIslandIsTheActivityStripAtTheTopCentre)
{
    Driver driver;
    ASSERT_NE(driver.window(), 0u);
    // 274 × 34 at x [823, 1097), rows [0, 34), with a 9-pixel flare at the very top.
    std::vector<Probe> probes;
    for (auto [x, y] : {std::pair{833, 17}, {960, 17}, {1086, 17}, {960, 30}, {820, 1}}) {
        probes.push_back({x, y, Probe::black});
    }
    for (auto [x, y] : {std::pair{813, 17}, {1107, 17}, {960, 40}, {960, 300}, {600, 400}, {560, 20}}) {
        probes.push_back({x, y, Probe::grey});
    }
    expectProbes(shotWhen(driver, "closed", all(probes)), probes);
}

TEST_F(IslandGuiTest, WithoutClosedActivityTheIslandIsTheNotch)
{
    Driver driver({"showClosedActivity=0", "openOnHover=0"});
    ASSERT_NE(driver.window(), 0u);
    // 190 × 32 at x [865, 1055); the last probe lies inside the rounded bottom-left corner's cut.
    const std::vector<Probe> probes{{875, 16, Probe::black}, {855, 16, Probe::grey}, {866, 31, Probe::grey}};
    expectProbes(shotWhen(driver, "notch", all(probes)), probes);
}

TEST_F(IslandGuiTest, ClosedIslandFollowsTheClosedActivitySettingAtOnce)
{
    Driver driver;
    ASSERT_NE(driver.window(), 0u);
    struct Step {
        const char* setting;
        bool activityShown;
    };
    for (const Step& step : {Step{"showClosedActivity=0", false}, Step{"showClosedActivity=1", true}}) {
        SCOPED_TRACE(step.setting);
        driver.send(std::string("set ") + step.setting);
        auto done = driver.waitFor(std::string("ok set ") + step.setting);
        ASSERT_TRUE(done) << driver.log();
        // The pointer stays far away: only the setting can change the island.
        ASSERT_TRUE(driver.waitFor("settled closed", *done)) << driver.log();
        Screenshot s = shot(driver, std::string("setting-") + (step.activityShown ? "on" : "off"));
        ASSERT_TRUE(s.ok());
        // The activity strip reaches x 833; the bare 190-point notch starts at 865.
        EXPECT_EQ(s.at(840, 16).isBlack(), step.activityShown) << s.at(840, 16);
        EXPECT_TRUE(s.at(875, 16).isBlack()) << s.at(875, 16);
        EXPECT_TRUE(s.at(813, 16).isGrey()) << s.at(813, 16);
    }
}

TEST_F(IslandGuiTest, HoveringOpensAfterTheDelayAndLeavingCloses)
{
    Driver driver;
    ASSERT_NE(driver.window(), 0u);
    std::size_t from = driver.lineCount();
    run("xdotool mousemove 960 10");
    ASSERT_TRUE(driver.waitFor("state open", from)) << driver.log();
    EXPECT_EQ(driver.statesSince(from), (std::vector<std::string>{"hovering", "open"}));
    // The terminal-sized island: x [580, 1340), rows [0, 440).
    std::vector<Probe> open;
    for (auto [x, y] : {std::pair{600, 220}, {960, 300}, {1330, 430}, {585, 5}}) open.push_back({x, y, Probe::notGrey});
    for (auto [x, y] : {std::pair{560, 220}, {960, 460}, {1360, 220}}) open.push_back({x, y, Probe::grey});
    expectProbes(shotWhen(driver, "hover-open", all(open)), open);

    from = driver.lineCount();
    run("xdotool mousemove 1800 900");
    ASSERT_TRUE(driver.waitFor("state closed", from)) << driver.log();
    const std::vector<Probe> closed{{960, 300, Probe::grey}, {960, 17, Probe::black}};
    expectProbes(shotWhen(driver, "hover-closed", all(closed)), closed);
}

TEST_F(IslandGuiTest, LeavingBeforeTheDelayDoesNotOpen)
{
    Driver driver({"hoverOpenDelay=1.5"});
    ASSERT_NE(driver.window(), 0u);
    std::size_t from = driver.lineCount();
    run("xdotool mousemove 960 10");
    ASSERT_TRUE(driver.waitFor("state hovering", from));
    run("xdotool mousemove 960 300");
    ASSERT_TRUE(driver.waitFor("state closed", from));
    pause(2500ms);
    EXPECT_EQ(driver.statesSince(from), (std::vector<std::string>{"hovering", "closed"}));
}

TEST_F(IslandGuiTest, ClickOutsideTheIslandReachesTheWindowBelow)
{
    makeWindowBelow(600, 250, 100, 100); // inside the panel's frame, outside the island
    Driver driver({"openOnHover=0"});
    unsigned long window = driver.window();
    ASSERT_NE(window, 0u);
    // The click lands once the island's window has its place and size, so it could take the click.
    expectGeometry(settledGeometry(window, closedWindow), closedWindow);
    run("xdotool mousemove 650 300 click 1");
    int presses = 0;
    for (auto end = std::chrono::steady_clock::now() + 10s; presses == 0 && std::chrono::steady_clock::now() < end;) {
        presses += buttonPressesBelow();
        if (presses == 0) pause(20ms);
    }
    EXPECT_EQ(presses, 1);

    std::size_t from = driver.lineCount();
    run("xdotool mousemove 960 15 click 1");
    ASSERT_TRUE(driver.waitFor("state open", from)) << driver.log();
    EXPECT_EQ(buttonPressesBelow(), 0);
    // Opened by a click and never engaged: it closes once the pointer has gone.
    from = driver.lineCount();
    run("xdotool mousemove 1800 900");
    ASSERT_TRUE(driver.waitFor("state closed", from)) << driver.log();
    EXPECT_EQ(driver.statesSince(from), std::vector<std::string>{"closed"});
}

TEST_F(IslandGuiTest, HotKeyOpensTakesTheKeyboardStaysAndCloses)
{
    Driver driver;
    unsigned long window = driver.window();
    ASSERT_NE(window, 0u);
    std::size_t from = driver.lineCount();
    driver.send("toggle");
    ASSERT_TRUE(driver.waitFor("state open", from)) << driver.log();
    ASSERT_TRUE(driver.waitFor("key 1", from)) << driver.log();
    EXPECT_EQ(std::stoul(run("xdotool getwindowfocus")), window);
    pause(1500ms);
    EXPECT_EQ(driver.statesSince(from), std::vector<std::string>{"open"});
    const std::vector<Probe> open{{960, 300, Probe::black}};
    expectProbes(shotWhen(driver, "hotkey-open", all(open)), open);

    from = driver.lineCount();
    driver.send("toggle");
    ASSERT_TRUE(driver.waitFor("state closed", from)) << driver.log();
    const std::vector<Probe> closed{{960, 300, Probe::grey}};
    expectProbes(shotWhen(driver, "hotkey-closed", all(closed)), closed);
}

// Opened from the menu and never engaged, the island closes once the pointer is away from it.
TEST_F(IslandGuiTest, MenuOpenClosesWithThePointerAway)
{
    Driver driver;
    ASSERT_NE(driver.window(), 0u);
    std::size_t from = driver.lineCount();
    driver.send("menu");
    ASSERT_TRUE(driver.waitFor("state open", from));
    ASSERT_TRUE(driver.waitFor("state closed", from));
    EXPECT_EQ(driver.statesSince(from), (std::vector<std::string>{"open", "closed"}));
}

TEST_F(IslandGuiTest, FocusMovingElsewhereClosesTheOpenTerminal)
{
    makeWindowBelow(100, 600, 100, 100);
    Driver driver;
    ASSERT_NE(driver.window(), 0u);
    std::size_t from = driver.lineCount();
    driver.send("toggle");
    ASSERT_TRUE(driver.waitFor("key 1", from)) << driver.log();
    focusWindowBelow();
    EXPECT_TRUE(driver.waitFor("state closed", from)) << driver.log();
}

TEST_F(IslandGuiTest, HotKeyCloseOnTheNotchDoesNotReopenUntilThePointerLeaves)
{
    Driver driver;
    ASSERT_NE(driver.window(), 0u);
    std::size_t from = driver.lineCount();
    run("xdotool mousemove 960 10");
    ASSERT_TRUE(driver.waitFor("state open", from));
    pause(300ms);
    from = driver.lineCount();
    driver.send("toggle");
    ASSERT_TRUE(driver.waitFor("state closed", from));
    pause(2000ms);
    auto states = driver.statesSince(from);
    EXPECT_EQ(std::count(states.begin(), states.end(), "open"), 0) << driver.log();

    from = driver.lineCount();
    run("xdotool mousemove 1800 900");
    pause(500ms);
    run("xdotool mousemove 960 10");
    EXPECT_TRUE(driver.waitFor("state open", from)) << driver.log();
}

TEST_F(IslandGuiTest, StandingAsideHidesTheClosedIslandAndIgnoresThePointer)
{
    Driver driver;
    ASSERT_NE(driver.window(), 0u);
    std::size_t from = driver.lineCount();
    driver.send("standaside 1");
    ASSERT_TRUE(driver.waitFor("ok standaside 1", from));
    const std::vector<Probe> hidden{{960, 17, Probe::grey}};
    expectProbes(shotWhen(driver, "aside", all(hidden)), hidden);
    run("xdotool mousemove 960 10");
    pause(1000ms);
    EXPECT_EQ(driver.statesSince(from), std::vector<std::string>{});
    driver.send("standaside 0");
    const std::vector<Probe> back{{960, 17, Probe::black}};
    expectProbes(shotWhen(driver, "back", all(back)), back);
}

// Average brightness of a block of pixels.
int brightness(const Screenshot& s, int x0, int y0, int x1, int y1)
{
    long sum = 0;
    long count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++count) sum += s.at(x, y).r + s.at(x, y).g + s.at(x, y).b;
    return count ? int(sum / count) : 0;
}

bool sameBlock(const Screenshot& a, const Screenshot& b, int x0, int y0, int x1, int y1)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a.at(x, y).r != b.at(x, y).r || a.at(x, y).g != b.at(x, y).g || a.at(x, y).b != b.at(x, y).b) {
                return false;
            }
    return true;
}

// The music side never plays in the app; the driver makes it, to see its views on the island.
TEST_F(IslandGuiTest, PlayingShowsArtworkAndVisualizerAndTheOpenIslandHasTheModeCapsule)
{
    Driver driver({"hoverTarget=player", "openOnHover=0", "showSongChangePeek=0"});
    ASSERT_NE(driver.window(), 0u);
    std::size_t from = driver.lineCount();
    driver.send("play Song");
    ASSERT_TRUE(driver.waitFor("ok play Song", from));
    // The activity row: 278 points centred on x 960, clipped to the 274-wide island. The artwork's column
    // is centred on x 844, the visualizer's on x 1076.
    auto artShown = [](const Screenshot& s) {
        const Pixel art = s.at(838, 11); // upper left of the placeholder, beside its note
        return art.b > art.r + 40;
    };
    Screenshot first = shotWhen(driver, "playing-1", artShown);
    pause(300ms); // the bars' motion between two frames
    Screenshot second = shot(driver, "playing-2");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_TRUE(artShown(first)) << first.at(838, 11);
    EXPECT_FALSE(sameBlock(first, second, 1066, 8, 1087, 26)) << "the bars move while playing";
    const int playingArt = brightness(first, 836, 9, 852, 25);

    driver.send("pause Song");
    auto dimmed = [&](const Screenshot& s) { return brightness(s, 836, 9, 852, 25) < playingArt * 0.8; };
    Screenshot paused = shotWhen(driver, "paused-1", dimmed);
    EXPECT_TRUE(dimmed(paused)) << "the artwork dims while paused";
    // The bars settle a moment after the pause: two frames 300 ms apart show them still.
    Screenshot still = shot(driver, "paused-2");
    for (const auto end = std::chrono::steady_clock::now() + 20s;
         !sameBlock(paused, still, 1066, 8, 1087, 26) && std::chrono::steady_clock::now() < end;) {
        paused = still;
        pause(300ms);
        still = shot(driver, "paused-2");
    }
    EXPECT_TRUE(sameBlock(paused, still, 1066, 8, 1087, 26)) << "settled bars stand still";

    // Opened by a click on the player (a music pane stays open only while the pointer is on it): 400 × 150
    // at x [760, 1160). The capsule ends at x 1148, rows 12…28, the lyrics segment last; a click there
    // shows the lyrics and a second one goes back to the player.
    from = driver.lineCount();
    driver.send("pane player");
    ASSERT_TRUE(driver.waitFor("pane player", from)) << driver.log();
    run("xdotool mousemove 960 15 click 1");
    ASSERT_TRUE(driver.waitFor("state open", from)) << driver.log();
    // The capsule takes clicks where it is drawn: once the island has grown to its open size.
    auto opened = driver.waitFor("state open", from);
    ASSERT_TRUE(driver.waitFor("settled open", *opened)) << driver.log();
    from = driver.lineCount();
    run("xdotool mousemove 1144 20 click 1");
    ASSERT_TRUE(driver.waitFor("pane lyrics", from)) << driver.log();
    ASSERT_TRUE(driver.waitFor("settled open", *driver.waitFor("pane lyrics", from))) << driver.log();
    Screenshot lyrics = shot(driver, "lyrics");
    const Pixel selected = lyrics.at(1144, 20); // the selected segment is backed by the accent
    EXPECT_GT(selected.b, 180) << selected;
    EXPECT_GT(selected.b, selected.r + 40) << selected;
    from = driver.lineCount();
    run("xdotool click 1");
    ASSERT_TRUE(driver.waitFor("pane player", from)) << driver.log();
    EXPECT_EQ(driver.statesSince(from), std::vector<std::string>{});
    // Anywhere else on a music pane closes the island.
    run("xdotool mousemove 960 120 click 1");
    EXPECT_TRUE(driver.waitFor("state closed", from)) << driver.log();
}

} // namespace
