/*
 * Parses text flags against a table that defineString must fill before parse runs. Each value
 * starts as its default and is overwritten as parse walks the arguments, so the last of several
 * equal flags wins. What follows the flags goes to rest_, which is set only when parsing succeeds.
 */
#include "tailnet/core/FlagSet.hpp"

namespace corvalune::tailnet {

void FlagSet::defineString(const std::string& name, const std::string& defaultValue, const std::string& usage)
{
    flags_[name] = Flag{defaultValue, defaultValue, usage};
}

FlagSet::Outcome FlagSet::parse(const std::vector<std::string>& args)
{
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string& arg = args[i];
        // A lone "-" counts as a plain argument and ends the flags too.
        if (arg.size() < 2 || arg[0] != '-') break;
        ++i;
        if (arg == "--") break;
        std::string name = arg.substr(arg[1] == '-' ? 2 : 1);
        if (name.empty() || name[0] == '-' || name[0] == '=') {
            message_ = "bad flag syntax: " + arg;
            return Outcome::failed;
        }
        std::string value;
        bool hasValue = false;
        // Only the first '=' splits: -a=b=c gives a the value b=c, and -a= gives an empty value
        // without taking the next argument.
        if (auto equals = name.find('='); equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            hasValue = true;
        }
        auto flag = flags_.find(name);
        if (flag == flags_.end()) {
            if (name == "h" || name == "help") return Outcome::help;
            message_ = "flag provided but not defined: -" + name;
            return Outcome::failed;
        }
        if (!hasValue) {
            if (i >= args.size()) {
                message_ = "flag needs an argument: -" + name;
                return Outcome::failed;
            }
            // The next argument is taken as it is, even when it starts with a dash.
            value = args[i++];
        }
        flag->second.value = value;
    }
    rest_.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    return Outcome::parsed;
}

std::string FlagSet::usage() const
{
    std::string text = "Usage of " + program_ + ":\n";
    for (const auto& [name, flag] : flags_) {
        text += "  -" + name + " string\n    \t" + flag.usage;
        if (!flag.defaultValue.empty()) text += " (default \"" + flag.defaultValue + "\")";
        text += "\n";
    }
    return text;
}

} // namespace corvalune::tailnet
