#pragma once
// Other applications' on-screen controls, as an element tree with string attributes, children, values and
// a press action. This system grants no such access (see AccessibilityTrust), so the production
// interface finds no elements; tests drive a tree of their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace corvalune::app {

// An opaque element handle; 0 is none.
using AXElement = std::uint64_t;
// An attribute value: unreadable, a number, a text or an element.
using AXValue = std::variant<std::monostate, double, std::string, AXElement, std::vector<AXElement>>;

class AXApi {
public:
    virtual ~AXApi() = default;
    virtual AXElement application(pid_t pid) = 0;
    virtual void setMessagingTimeout(AXElement element, float seconds) = 0;
    virtual AXValue attribute(AXElement element, const std::string& name) = 0;
    virtual bool press(AXElement element) = 0;
    virtual bool setValue(AXElement element, double value) = 0;

    std::optional<std::string> stringAttribute(AXElement element, const std::string& name);
    std::vector<AXElement> children(AXElement element);

    // This system: no element of any application can be reached.
    static std::shared_ptr<AXApi> none();
};

} // namespace corvalune::app
