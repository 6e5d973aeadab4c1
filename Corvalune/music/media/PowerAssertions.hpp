#pragma once
// Which processes hold power assertions and under what names ("AssertName"). This system has no such
// list, so the production answer is that the query is not available.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace corvalune::app {

class PowerAssertions {
public:
    // Per process, each assertion's name (nothing when it has none that is text).
    using ByProcess = std::map<pid_t, std::vector<std::optional<std::string>>>;

    virtual ~PowerAssertions() = default;
    // Nothing when the query fails.
    virtual std::optional<ByProcess> byProcess() = 0;

    static std::shared_ptr<PowerAssertions> none();
};

} // namespace corvalune::app
