#pragma once
// Reading and writing the settings file behind the store's back, as another writer would.

#include "Corvalune/base/UserDefaults.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace corvalune::app::test {

inline nlohmann::json readJson(const std::filesystem::path& file)
{
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

inline void writeText(const std::filesystem::path& file, const std::string& text)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

} // namespace corvalune::app::test
