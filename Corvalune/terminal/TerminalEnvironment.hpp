#pragma once
// Which program a new tab runs, with which environment, in which folder. Stateless; any thread.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace corvalune::app {

class TerminalEnvironment {
public:
    using Environment = std::map<std::string, std::string>;

    TerminalEnvironment() = delete;

    // The account's shell when it names an executable file, else /bin/bash, else /bin/sh.
    static std::string loginShell();
    // The same choice from a given account shell, with `isExecutable` deciding what names an executable file.
    static std::string loginShell(const std::string& accountShell,
                                  const std::function<bool(const std::string&)>& isExecutable);
    // The shell setting (spaces and tabs trimmed, tilde expanded) when it names an executable file,
    // else the login shell.
    static std::string shell(std::string_view override);
    // The app's environment cleaned of other terminals', multiplexers', agent tools' and our own variables,
    // with the terminal variables set and the basics filled in where missing.
    static Environment environment(Environment base, const std::string& shell, const std::string& version);
    // NAME=value texts in byte order of the names.
    static std::vector<std::string> pairs(const Environment& environment);
    // The folder setting when it names an existing folder, else the home folder.
    static std::string startDirectory(std::string_view setting);

    // The process's own environment.
    static Environment processEnvironment();
    // The home folder by the rule all our programs share (UserFolders::home).
    static std::string homeDirectory();
    // The account's login name.
    static std::string userName();
    // en_US.UTF-8 when that locale is installed, else C.UTF-8 (built into the C library).
    static std::string defaultLanguage();
    // "~", "~/…" and "~user/…" expanded; anything else unchanged.
    static std::string expandTilde(std::string_view path);
    static bool isExecutableFile(const std::string& path);
    static bool isDirectory(const std::string& path);
};

} // namespace corvalune::app
