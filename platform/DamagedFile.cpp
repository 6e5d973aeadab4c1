#include "platform/DamagedFile.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <tuple>

namespace corvalune {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view marker = ".damaged-";
constexpr std::size_t stampLength = 16; // 20261217T093512Z

std::string stampOf(std::time_t now)
{
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
    return text;
}

// The order of a damaged copy's name: its time, then its number within that second (none counts as 1).
std::optional<std::pair<std::string, unsigned>> orderOf(const std::string& name, const std::string& prefix,
                                                        const std::string& extension)
{
    if (!name.starts_with(prefix) || !name.ends_with(extension) ||
        name.size() < prefix.size() + stampLength + extension.size())
        return std::nullopt;
    std::string middle = name.substr(prefix.size(), name.size() - prefix.size() - extension.size());
    std::string stamp = middle.substr(0, stampLength);
    if (stamp.back() != 'Z') return std::nullopt;
    std::string rest = middle.substr(stampLength);
    unsigned number = 1;
    if (!rest.empty()) {
        if (rest.front() != '-') return std::nullopt;
        auto [end, error] = std::from_chars(rest.data() + 1, rest.data() + rest.size(), number);
        if (error != std::errc() || end != rest.data() + rest.size()) return std::nullopt;
    }
    return std::pair{stamp, number};
}

fs::path folderOf(const fs::path& file) { return file.has_parent_path() ? file.parent_path() : fs::path("."); }

// The damaged copies of `file` with their order, oldest first.
std::vector<std::tuple<std::string, unsigned, fs::path>> ordered(const fs::path& file)
{
    const std::string prefix = file.stem().string() + std::string(marker);
    const std::string extension = file.extension().string();
    std::vector<std::tuple<std::string, unsigned, fs::path>> found;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folderOf(file), error)) {
        if (auto order = orderOf(entry.path().filename().string(), prefix, extension))
            found.emplace_back(order->first, order->second, entry.path());
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

std::vector<fs::path> DamagedFile::copies(const fs::path& file)
{
    auto found = ordered(file);
    std::vector<fs::path> out;
    for (auto& item : found) out.push_back(std::move(std::get<2>(item)));
    return out;
}

std::optional<fs::path> DamagedFile::moveAside(const fs::path& file, std::optional<std::size_t> keep, std::time_t now)
{
    const std::string stamp = stampOf(now);
    const std::string base = file.stem().string() + std::string(marker) + stamp;
    const std::string extension = file.extension().string();
    // After the newest copy of this second, so that names keep the order in which files were moved.
    unsigned first = 1;
    for (const auto& [time, number, path] : ordered(file)) {
        if (time == stamp) first = std::max(first, number + 1);
    }
    std::optional<fs::path> moved;
    for (unsigned number = first; number < first + 1000 && !moved; ++number) {
        fs::path target = folderOf(file) / (base + (number == 1 ? "" : "-" + std::to_string(number)) + extension);
        // Never onto an existing name: an older damaged copy is as precious as this one.
        if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0)
            moved = target;
        else if (errno != EEXIST)
            return std::nullopt;
    }
    if (!moved) return std::nullopt;
    if (keep) {
        auto all = copies(file);
        std::error_code ignored;
        for (std::size_t i = 0; i + *keep < all.size(); ++i) {
            if (all[i] != *moved) fs::remove(all[i], ignored);
        }
    }
    return moved;
}

std::error_code DamagedFile::makeOwnFolder(const fs::path& folder, std::optional<fs::path>* movedTo, std::time_t now)
{
    auto lastError = [] { return std::error_code(errno, std::generic_category()); };
    if (movedTo) movedTo->reset();
    // Twice at most: what stood there is moved aside once; one made again meanwhile is not ours to chase.
    for (int round = 0; round < 2; ++round) {
        if (::mkdir(folder.c_str(), 0700) == 0) return {};
        if (errno != EEXIST) return lastError();
        struct stat entry {};
        if (::lstat(folder.c_str(), &entry) != 0) {
            if (errno == ENOENT) continue;
            return lastError();
        }
        if (S_ISDIR(entry.st_mode) && entry.st_uid == ::geteuid()) return {};
        if (round == 1) return std::make_error_code(std::errc::file_exists);
        // The entry itself moves: a link is renamed, never the folder it names.
        auto moved = moveAside(folder, std::nullopt, now);
        if (!moved) return lastError();
        if (movedTo) *movedTo = *moved;
    }
    return std::make_error_code(std::errc::file_exists);
}

} // namespace corvalune
