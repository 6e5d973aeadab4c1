#pragma once
// What the daemon benchmarks share: wall-clock seconds, the flood file they push through each path, and
// the start of a run against the staged tree. Header-only.

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace corvalune::bench {

using Clock = std::chrono::steady_clock;

inline double seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// `size` bytes of printable pseudo-random text in lines of 80, the same for the same seed.
inline void writeFloodData(const std::filesystem::path& path, std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string text(size, ' ');
    for (std::size_t i = 0; i < size; ++i) text[i] = (i % 80 == 79) ? '\n' : static_cast<char>('!' + random() % 90);
    std::ofstream(path, std::ios::binary) << text;
}

// Runs against the tree staged with the benchmark unless CORVALUNE_STAGE names another; a write to a
// closed socket then fails instead of ending the process.
inline void useStagedTree(const char* builtStage)
{
    if (!std::getenv("CORVALUNE_STAGE")) ::setenv("CORVALUNE_STAGE", builtStage, 1);
    ::signal(SIGPIPE, SIG_IGN);
}

} // namespace corvalune::bench
