#pragma once
// A file's bytes as one string, read and written behind the code under test. Header-only.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvalune::test {

inline std::string textOf(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void put(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

} // namespace corvalune::test
