// corvalune-sign --identifier ID [--team-key KEY.pem] --output OUT IN
// Copies IN to OUT with a signing record appended (replacing any record IN already carries), keeping IN's
// permission bits, and renames it into place so a half-written OUT is never seen.

#include "platform/AtomicFile.hpp"
#include "platform/SigningRecord.hpp"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using corvalune::SigningRecord;
using corvalune::SigningStatus;

namespace {

// Reads the whole input into memory, cuts off a record it already carries, hashes what remains
// with SHA-256 and writes content, record text and footer as one new file. The content is a view
// into the buffer that main fills, so that buffer must stay alive and unchanged until the write
// returns. Bad arguments exit with 2, later failures with 1.
constexpr const char* usage = "usage: corvalune-sign --identifier ID [--team-key KEY.pem] --output OUT IN\n";

int fail(const std::string& message)
{
    std::fprintf(stderr, "corvalune-sign: %s\n", message.c_str());
    return 1;
}

std::string errnoText(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

bool readAll(int fd, std::string& out)
{
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        // A signal can interrupt the read before any data arrives; retrying keeps that from
        // counting as a failure.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        out.append(buffer, static_cast<size_t>(n));
    }
}

// The content before an existing record, so re-signing replaces rather than stacks records.
std::string_view contentOf(std::string_view file)
{
    SigningStatus status;
    // The record sits at the end, so only the largest span it could fill is searched. The min
    // keeps the offset from wrapping below zero when the file is shorter than that span.
    auto tail =
        file.substr(file.size() - std::min(file.size(), SigningRecord::footerSize + SigningRecord::maxTextSize));
    auto trailer = SigningRecord::locate(tail, file.size(), status);
    // Both checks must pass before anything is cut; otherwise the trailing bytes stay and are
    // signed as content.
    if (trailer && SigningRecord::parse(trailer->text)) return file.substr(0, trailer->contentSize);
    return file;
}

} // namespace

int main(int argc, char** argv)
{
    std::string identifier, teamKey, output, input;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        bool hasValue = i + 1 < argc;
        // An option given last has no value, so it falls through to the usage error, as does a
        // second input path. A repeated option keeps its last value.
        if (arg == "--identifier" && hasValue)
            identifier = argv[++i];
        else if (arg == "--team-key" && hasValue)
            teamKey = argv[++i];
        else if (arg == "--output" && hasValue)
            output = argv[++i];
        else if (!arg.starts_with("--") && input.empty())
            input = argv[i];
        else {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    if (identifier.empty() || output.empty() || input.empty()) {
        std::fputs(usage, stderr);
        return 2;
    }

    int in = open(input.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errnoText("cannot open", input));
    struct stat info {};
    std::string file;
    bool ok = fstat(in, &info) == 0 && S_ISREG(info.st_mode) && readAll(in, file);
    close(in);
    if (!ok) return fail(errnoText("cannot read", input));

    std::string_view content = contentOf(file);
    std::array<uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(content.data(), content.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return fail("cannot compute the digest");

    std::string error;
    auto text = SigningRecord::make(identifier, digest, teamKey, error);
    if (!text) return fail(error);

    const std::string footer = SigningRecord::footer(text->size());
    // The mask drops the file type bits: a regular file's mode 0100755 becomes 0755.
    if (auto failure = corvalune::writeFileAtomically(output, {content, *text, footer}, info.st_mode & 07777))
        return fail("cannot write " + output + ": " + failure.message());
    return 0;
}
