// Reads the screen the way a person sees it and types the way a person types: pixels through XShm from the
// X server's own frame buffer, keys through XTest. One command per run:
//
//   probe keys <count> <keysym> <keysym>  alternates the two keys (one typed, one taken back) <count> times and
//                                         prints the time from each key to the first change on screen, in ms
//   probe key-color <keysym> <rrggbb> <timeout ms>
//                                         presses the key, prints the ms until a pixel of that colour shows
//   probe color <rrggbb> <timeout ms> [-- program args...]
//                                         starts the program (if any), prints the ms until a pixel of that
//                                         colour shows, and the program's process id
//
// `keys` looks for the change in the rows where the first key showed, so a flood in a hidden tab or another
// window elsewhere on the screen does not count; it prints -1 for a key that showed nothing within 3 s.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class ScreenReader {
public:
    explicit ScreenReader(Display* display) : display_(display)
    {
        root_ = DefaultRootWindow(display);
        width_ = DisplayWidth(display, DefaultScreen(display));
        height_ = DisplayHeight(display, DefaultScreen(display));
        image_ =
            XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                            DefaultDepth(display, DefaultScreen(display)), ZPixmap, nullptr, &info_, width_, height_);
        info_.shmid = shmget(IPC_PRIVATE, image_->bytes_per_line * image_->height, IPC_CREAT | 0600);
        info_.shmaddr = image_->data = static_cast<char*>(shmat(info_.shmid, nullptr, 0));
        info_.readOnly = False;
        XShmAttach(display, &info_);
        XSync(display, False);
        shmctl(info_.shmid, IPC_RMID, nullptr);
    }
    ~ScreenReader()
    {
        XShmDetach(display_, &info_);
        shmdt(info_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
    }
    // Reads rows [top, top + rows) of the whole width.
    const std::uint32_t* grab(int top = 0, int rows = -1)
    {
        if (rows < 0) rows = height_;
        top = std::max(0, std::min(top, height_ - 1));
        rows = std::max(1, std::min(rows, height_ - top));
        image_->height = rows;
        XShmGetImage(display_, root_, image_, 0, top, AllPlanes);
        image_->height = height_;
        return reinterpret_cast<const std::uint32_t*>(image_->data);
    }
    int width() const { return width_; }
    int height() const { return height_; }
    std::size_t stride() const { return static_cast<std::size_t>(image_->bytes_per_line) / 4; }

private:
    Display* display_;
    Window root_;
    int width_;
    int height_;
    XImage* image_;
    XShmSegmentInfo info_{};
};

void press(Display* display, KeySym sym)
{
    KeyCode code = XKeysymToKeycode(display, sym);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

KeySym symOf(const char* name)
{
    KeySym sym = XStringToKeysym(name);
    if (sym == NoSymbol) {
        std::fprintf(stderr, "probe: unknown key %s\n", name);
        std::exit(2);
    }
    return sym;
}

// Waits until rows [top, top + rows) differ from `before`; ms, or -1 after `timeout` ms.
double waitChange(ScreenReader& screen, const std::vector<std::uint32_t>& before, int top, int rows, double timeout,
                  Clock::time_point start, int* firstRow = nullptr, int* lastRow = nullptr)
{
    const std::size_t count = screen.stride() * static_cast<std::size_t>(rows);
    while (msSince(start) < timeout) {
        const std::uint32_t* now = screen.grab(top, rows);
        if (std::memcmp(now, before.data(), count * 4) != 0) {
            double at = msSince(start);
            if (firstRow && lastRow) {
                *firstRow = -1;
                for (int y = 0; y < rows; ++y) {
                    if (std::memcmp(now + y * screen.stride(), before.data() + y * screen.stride(),
                                    screen.stride() * 4)) {
                        if (*firstRow < 0) *firstRow = top + y;
                        *lastRow = top + y;
                    }
                }
            }
            return at;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return -1;
}

std::vector<std::uint32_t> copyOf(ScreenReader& screen, int top, int rows)
{
    const std::uint32_t* now = screen.grab(top, rows);
    return std::vector<std::uint32_t>(now, now + screen.stride() * static_cast<std::size_t>(rows));
}

int keys(Display* display, int count, KeySym typed, KeySym back)
{
    ScreenReader screen(display);
    std::mt19937 random(12345);
    std::uniform_int_distribution<int> pause(40, 120);
    // The first key finds the rows where keys show: the cursor's line, with a margin.
    auto before = copyOf(screen, 0, screen.height());
    press(display, typed);
    int first = 0;
    int last = 0;
    if (waitChange(screen, before, 0, screen.height(), 10000, Clock::now(), &first, &last) < 0) {
        std::fprintf(stderr, "probe: the first key showed nothing\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    press(display, back);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int top = std::max(0, first - 8);
    const int rows = std::min(screen.height() - top, last - first + 17);
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
        auto base = copyOf(screen, top, rows);
        auto start = Clock::now();
        press(display, i % 2 == 0 ? typed : back);
        std::printf("%.2f\n", waitChange(screen, base, top, rows, 3000, start));
        std::fflush(stdout);
    }
    return 0;
}

bool hasColor(ScreenReader& screen, std::uint32_t rgb)
{
    const std::uint32_t* pixels = screen.grab();
    const std::size_t stride = screen.stride();
    for (int y = 0; y < screen.height(); ++y) {
        const std::uint32_t* row = pixels + stride * static_cast<std::size_t>(y);
        for (int x = 0; x < screen.width(); ++x) {
            if ((row[x] & 0xffffff) == rgb) return true;
        }
    }
    return false;
}

double waitColor(ScreenReader& screen, std::uint32_t rgb, double timeout, Clock::time_point start)
{
    while (msSince(start) < timeout) {
        if (hasColor(screen, rgb)) return msSince(start);
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: probe keys|key-color|color ...\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) {
        std::fprintf(stderr, "probe: no display with XShm\n");
        return 1;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) {
        std::fprintf(stderr, "probe: no XTest\n");
        return 1;
    }
    const std::string command = argv[1];
    if (command == "keys" && argc == 5) return keys(display, std::atoi(argv[2]), symOf(argv[3]), symOf(argv[4]));
    if (command == "key-color" && argc == 5) {
        ScreenReader screen(display);
        const auto rgb = static_cast<std::uint32_t>(std::strtoul(argv[3], nullptr, 16));
        if (hasColor(screen, rgb)) {
            std::fprintf(stderr, "probe: the colour shows already\n");
            return 1;
        }
        auto start = Clock::now();
        press(display, symOf(argv[2]));
        std::printf("%.1f\n", waitColor(screen, rgb, std::atof(argv[4]), start));
        return 0;
    }
    if (command == "color" && argc >= 4) {
        ScreenReader screen(display);
        const auto rgb = static_cast<std::uint32_t>(std::strtoul(argv[2], nullptr, 16));
        auto start = Clock::now();
        pid_t child = 0;
        if (argc > 5 && std::string(argv[4]) == "--") {
            child = fork();
            if (child == 0) {
                // The program outlives the probe: it must not hold the probe's output open.
                int null = open("/dev/null", O_RDWR);
                dup2(null, 0);
                dup2(null, 1);
                dup2(null, 2);
                setsid();
                execvp(argv[5], argv + 5);
                _exit(127);
            }
        }
        std::printf("%.1f %d\n", waitColor(screen, rgb, std::atof(argv[3]), start), static_cast<int>(child));
        return 0;
    }
    std::fprintf(stderr, "probe: bad command line\n");
    return 2;
}
