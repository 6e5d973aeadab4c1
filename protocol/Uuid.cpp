#include "protocol/Uuid.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>
#include <random>

namespace corvalune {
namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

Uuid Uuid::random()
{
    Uuid id;
    // The kernel's source directly: asking the crypto library first would set up its whole random machinery
    // (a few MB of code and heap) in an app that otherwise never needs it.
    ssize_t got = -1;
    do {
        got = getrandom(id.bytes.data(), id.bytes.size(), 0);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(id.bytes.size())) {
        // The system source failing is near impossible; never hand out a fixed identifier.
        std::random_device device;
        for (auto& b : id.bytes) b = static_cast<std::uint8_t>(device());
    }
    id.bytes[6] = static_cast<std::uint8_t>((id.bytes[6] & 0x0F) | 0x40);
    id.bytes[8] = static_cast<std::uint8_t>((id.bytes[8] & 0x3F) | 0x80);
    return id;
}

std::optional<Uuid> Uuid::parse(std::string_view text)
{
    if (text.size() != 36) return std::nullopt;
    Uuid id;
    size_t out = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int hi = hexValue(text[i]);
        int lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        id.bytes[out++] = static_cast<std::uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return id;
}

Uuid Uuid::fromBytes(const std::uint8_t* data)
{
    Uuid id;
    std::memcpy(id.bytes.data(), data, id.bytes.size());
    return id;
}

bool Uuid::isNil() const
{
    for (auto b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

std::string Uuid::string() const
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 0x0F]);
    }
    return text;
}

} // namespace corvalune
