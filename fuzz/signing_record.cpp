// Any file's bytes through the signing-record reader: the tail parser directly, and the whole check
// through a descriptor as the caller check does it.

#include "platform/SigningRecord.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

using corvalune::SigningRecord;
using corvalune::SigningStatus;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view bytes(reinterpret_cast<const char*>(data), size);

    SigningStatus status;
    if (auto trailer = SigningRecord::locate(bytes, bytes.size(), status)) {
        if (trailer->contentSize + trailer->text.size() + SigningRecord::footerSize != bytes.size()) __builtin_trap();
        if (auto record = SigningRecord::parse(trailer->text)) record->signatureValid();
    }
    SigningRecord::parse(bytes);

    static int fd = memfd_create("signing-record", MFD_CLOEXEC);
    if (fd >= 0 && ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size)) {
        auto check = SigningRecord::read(fd);
        if (check.status == SigningStatus::valid && check.contentSize > size) __builtin_trap();
    }
    return 0;
}
