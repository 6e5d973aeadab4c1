/*
 * Reads a growing file of JSON lines in steps and keeps the latest custom and generated titles
 * found in it. refresh checks the file, reads one chunk from offset_ and passes it to consume,
 * which joins it to the unfinished line kept in partial and parses only lines that may hold a
 * title. title then chooses between the two and trims the result. The offset, partial and
 * discarding describe one position in one file, so they must be reset together.
 */
#include "termd/TranscriptTitle.hpp"

#include "protocol/Json.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>

namespace corvalune::termd {

namespace {

// The common end of "custom-title" and "ai-title" with the closing quote: a cheap test that spares
// most lines the JSON parser.
constexpr std::string_view marker = "-title\"";

// The length of the Unicode white-space character (or line break) that starts at `at`, or 0.
std::size_t spaceAt(std::string_view text, std::size_t at)
{
    // `at` must be below text.size(), since the first byte is read unchecked; the tests of `left`
    // keep longer sequences from reading past the end.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    std::size_t left = text.size() - at;
    unsigned char c = byte(at);
    if ((c >= 0x09 && c <= 0x0D) || c == 0x20) {
        return 1;
    }
    if (c == 0xC2 && left >= 2 && (byte(at + 1) == 0x85 || byte(at + 1) == 0xA0)) {
        return 2;
    }
    if (left < 3) {
        return 0;
    }
    unsigned char c1 = byte(at + 1);
    unsigned char c2 = byte(at + 2);
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80) { // U+1680
        return 3;
    }
    if (c == 0xE2 && c1 == 0x80 && (c2 <= 0x8A || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF)) {
        return 3; // U+2000..200A, U+2028, U+2029, U+202F
    }
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F) { // U+205F
        return 3;
    }
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80) { // U+3000
        return 3;
    }
    return 0;
}

// The start of the UTF-8 character that ends just before `end`.
std::size_t characterStart(std::string_view text, std::size_t end)
{
    // `end` must be above 0. At most three continuation bytes are stepped over: for E3 80 80 with
    // end 3, start goes 2, 1, 0 and stops at E3.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
        --start;
    }
    return start;
}

std::string trimmed(std::string_view text)
{
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = spaceAt(text, begin);
        if (length == 0) {
            break;
        }
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = characterStart(text, end);
        // The white space must reach exactly to `end`; a broken sequence gives another length and
        // ends the trimming. The test against `begin` keeps the two ends from crossing.
        if (start < begin || spaceAt(text, start) != end - start) {
            break;
        }
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

// Works on the text alone, without touching the disk: "/" and "/a/b" pass, while "", "a/b", "/a/",
// "/a//b" and "/a/../b" do not.
bool isStandardPath(std::string_view path)
{
    if (path.empty() || path.front() != '/' || path == "/") {
        return path == "/";
    }
    if (path.back() == '/') {
        return false;
    }
    std::size_t at = 1;
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view component = path.substr(at, end - at);
        if (component.empty() || component == "." || component == "..") {
            return false;
        }
        at = end + 1;
    }
    return true;
}

// Owns one descriptor and closes it on every way out of refresh; a negative one, from a failed
// open, is left alone. It cannot be copied, which would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    const int fd;
};

} // namespace

TranscriptTitle::TranscriptTitle(std::string path) : path_(std::move(path)) {}

bool TranscriptTitle::isAcceptable(const std::string& path, const std::string& home)
{
    std::string_view base = home;
    // "/home/u/" becomes "/home/u", but a lone "/" is kept so that the next test can refuse it.
    while (base.size() > 1 && base.back() == '/') {
        base.remove_suffix(1);
    }
    // A home that is the root folder or not a standard absolute path would admit too much.
    if (base == "/" || !isStandardPath(base) || !isStandardPath(path)) {
        return false;
    }
    std::string_view text = path;
    // The slash right after the base keeps "/home/u2/x.jsonl" from counting as under "/home/u";
    // the length test comes first so that the index is valid.
    return text.size() > base.size() + 1 && text.starts_with(base) && text[base.size()] == '/' &&
           text.ends_with(".jsonl");
}

bool TranscriptTitle::refresh()
{
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer, and O_NOFOLLOW refuses
    // a link as the last component; the regular-file test below then turns away whatever else is
    // not a plain file.
    Descriptor file(::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) {
        return false;
    }
    struct stat status {};
    if (::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    off_t end = ::lseek(file.fd, 0, SEEK_END);
    if (end < 0) {
        return false;
    }
    auto size = static_cast<std::uint64_t>(end);
    std::pair<dev_t, ino_t> id{status.st_dev, status.st_ino};
    // A file truncated or replaced by another is read again from its start; the titles found stay.
    if (size < offset_ || (fileId && *fileId != id)) {
        offset_ = 0;
        partial.clear();
        discarding = false;
    }
    fileId = id;
    if (size <= offset_) {
        return false;
    }
    // One call takes at most readLimit: 10 MiB of new text needs three calls, of 4, 4 and 2 MiB.
    // False therefore means that the title did not change, not that the end was reached.
    std::string bytes(static_cast<std::size_t>(std::min<std::uint64_t>(size - offset_, readLimit)), '\0');
    // pread takes its own position, so it does not matter that lseek left the descriptor at the
    // end. The offset then advances by what was really read, which may be less than asked.
    ssize_t count = ::pread(file.fd, bytes.data(), bytes.size(), static_cast<off_t>(offset_));
    if (count <= 0) {
        return false;
    }
    bytes.resize(static_cast<std::size_t>(count));
    offset_ += static_cast<std::uint64_t>(count);
    return consume(bytes);
}

bool TranscriptTitle::consume(const std::string& bytes)
{
    const std::optional<std::string> before = title();
    std::string data = std::move(partial) + bytes;
    // A moved-from string has no promised content, so it is emptied before the remainder is
    // stored.
    partial.clear();

    std::string_view rest = data;
    for (std::size_t lineFeed = rest.find('\n'); lineFeed != std::string_view::npos; lineFeed = rest.find('\n')) {
        std::string_view line = rest.substr(0, lineFeed);
        rest.remove_prefix(lineFeed + 1);
        // This line feed ends the over-long line whose start was dropped; parsing resumes with the
        // next line.
        if (discarding) {
            discarding = false;
            continue;
        }
        if (line.size() > lineLimit || line.find(marker) == std::string_view::npos) {
            continue;
        }
        std::optional<json::Json> object = json::parse(line);
        if (!object || !object->is_object()) {
            continue;
        }
        auto type = object->find("type");
        if (type == object->end() || !type->is_string()) {
            continue;
        }
        auto text = [&](const char* key) -> std::optional<std::string> {
            auto value = object->find(key);
            if (value == object->end() || !value->is_string()) {
                return std::nullopt;
            }
            return value->get<std::string>();
        };
        if (*type == "custom-title") {
            // The last entry in the file wins. One without a string value clears the title, so a
            // custom title can give way to the generated one.
            customTitle = text("customTitle");
        } else if (*type == "ai-title") {
            aiTitle = text("aiTitle");
        }
    }
    // If discarding is still set, no line feed came and the whole chunk belongs to the dropped
    // line. Otherwise the remainder waits for its end, and partial never grows beyond lineLimit.
    if (!discarding) {
        if (rest.size() <= lineLimit) {
            partial.assign(rest);
        } else {
            discarding = true;
        }
    }
    return title() != before;
}

std::optional<std::string> TranscriptTitle::title() const
{
    // Only an empty custom title falls back to the generated one; a custom title of mere spaces is
    // chosen and then trimmed to none.
    const std::optional<std::string>& chosen = customTitle && !customTitle->empty() ? customTitle : aiTitle;
    if (!chosen) {
        return std::nullopt;
    }
    std::string result = trimmed(*chosen);
    if (result.empty()) {
        return std::nullopt;
    }
    return result;
}

} // namespace corvalune::termd
