// Apart from the rest of AccessibilityPermission: checking a team signature takes libcrypto, which the app's
// program then neither links nor loads unless something calls this.
#include "Corvalune/music/media/AccessibilityPermission.hpp"

#include "platform/SigningRecord.hpp"

#include <fcntl.h>
#include <unistd.h>

namespace corvalune::app {

bool AccessibilityPermission::isAdHocSigned(const std::string& executablePath)
{
    int fd = ::open(executablePath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true;
    auto check = SigningRecord::read(fd);
    ::close(fd);
    if (check.status != SigningStatus::valid) return true;
    return !check.record.team.has_value();
}

} // namespace corvalune::app
