#pragma once
// A temporary folder, removed with everything in it when the test ends. Header-only: any test may
// include "support/TempFolder.hpp" without linking anything.

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvalune::test {

class TempFolder {
public:
    explicit TempFolder(const std::string& prefix = "corvalune-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

} // namespace corvalune::test
