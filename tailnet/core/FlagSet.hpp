#pragma once
// Single-dash command-line flags that each take one text value ("-name value" or "-name=value"),
// with defaults and usage texts. Parsing stops at the first argument that is not a flag, or after "--".

#include <map>
#include <string>
#include <vector>

namespace corvalune::tailnet {

class FlagSet {
public:
    enum class Outcome { parsed, help, failed };

    explicit FlagSet(std::string program) : program_(std::move(program)) {}

    void defineString(const std::string& name, const std::string& defaultValue, const std::string& usage);
    // `args` excludes the program name. On `failed`, `message()` tells why.
    Outcome parse(const std::vector<std::string>& args);

    const std::string& get(const std::string& name) const { return flags_.at(name).value; }
    const std::string& message() const { return message_; }
    const std::vector<std::string>& rest() const { return rest_; }
    std::string usage() const;

private:
    struct Flag {
        std::string value;
        std::string defaultValue;
        std::string usage;
    };

    std::string program_;
    std::map<std::string, Flag> flags_; // sorted by name, the order of the usage text
    std::string message_;
    std::vector<std::string> rest_;
};

} // namespace corvalune::tailnet
