#pragma once
// The Terminal page's texts and the small rules behind its labels, kept apart from the widgets so they
// can be checked without a display. Key names are the Linux ones the terminal really answers to.

#include "Corvalune/base/HotKeyBinding.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvalune::app::TerminalTexts {

inline constexpr const char* displayName = "Corvalune Terminal";
inline constexpr const char* hotKey = "Ctrl+Space";
inline constexpr const char* newTabKeys = "Ctrl+Shift+T";
inline constexpr const char* closeTabKeys = "Ctrl+Shift+W";

// The shortcut list: title and keys, two spaces between shortcuts.
std::vector<std::pair<std::string, std::string>> shortcutRows(bool hasMusic);
std::string shortcutsFooter();

std::string hotKeyLabel(bool hasMusic);
// Why the hot key does nothing now, said where it is promised; empty while it works or is off.
std::string hotKeyProblem(HotKeyBinding binding);
// The same, naming the line for the compositor's own config where it binds keys itself.
std::string hotKeyProblem(HotKeyBinding binding, const CompositorKeyBinding& compositor);
std::string openingFooter(bool hasMusic);
std::string claudeFooter(bool hasMusic);
std::string metaFooter();
std::string shellFooter();
// "Ctrl+Shift+T opens a tab, Ctrl+Shift+W closes it. Tabs keep running when Corvalune Terminal quits."
std::string tabsLine();

// "760 pt": the value truncated toward zero.
std::string ptLabel(double value);
// "10000 lines", grouped as the user's locale groups numbers ("10,000 lines" in English).
std::string linesLabel(std::int64_t value);
// The home folder written as "~": "/home/u/x" → "~/x", "/home/u" → "~"; anything else as it is.
std::string abbreviateHome(const std::string& path, const std::string& home);

// The Font choices: (stored value, label). First the system monospace, then the given families in
// byte order, without the system entry again and without the generic font aliases.
std::vector<std::pair<std::string, std::string>> fontChoices(std::vector<std::string> families);
// The monospaced families installed, from the font library (no fonts are created).
std::vector<std::string> monospacedFamilies();

} // namespace corvalune::app::TerminalTexts
