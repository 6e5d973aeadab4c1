/*
 * Composes the Terminal page's texts and label rules as free functions that keep no state between
 * calls. Key names and the app's name are taken from the header's constants, so a changed constant
 * reaches the sentences built from it, and hasMusic picks the wording where the notch has a Music
 * side. fontChoices takes the kind of list monospacedFamilies returns, but works on any list of
 * names.
 */
#include "Corvalune/window/TerminalTexts.hpp"

#include "Corvalune/terminal/TerminalPreferences.hpp"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace corvalune::app::TerminalTexts {

std::vector<std::pair<std::string, std::string>> shortcutRows(bool hasMusic)
{
    // Only the hot key's title depends on hasMusic; the other rows are the same in both cases.
    return {
        {hasMusic ? "Switch Music / Terminal" : "Show or hide the terminal", hotKey},
        {"Next or previous tab", "Ctrl+Tab  Ctrl+Shift+Tab"},
        {"New tab, close tab", std::string(newTabKeys) + "  " + closeTabKeys},
        {"Copy and paste", "Ctrl+Shift+C  Ctrl+Shift+V"},
        {"Clear the screen and scrollback", "Ctrl+Shift+K"},
        {"Bigger, smaller, default text", "Ctrl++  Ctrl+\u2212  Ctrl+0"},
    };
}

// What the terminal does with the text is said as it is: with phone access on, paired phones see it.
std::string shortcutsFooter()
{
    return std::string("Everything runs on this computer: ") + displayName +
           " sends what you type and what the terminal shows only to phones you pair.";
}

std::string hotKeyLabel(bool hasMusic)
{
    return std::string(hotKey) +
           (hasMusic ? " switches Music / Terminal from anywhere" : " shows and hides the terminal from anywhere");
}

// Asks for the compositor's binding on each call and leaves the wording to the overload below,
// which depends on nothing but its arguments.
std::string hotKeyProblem(HotKeyBinding binding) { return hotKeyProblem(binding, compositorKeyBinding()); }

std::string hotKeyProblem(HotKeyBinding binding, const CompositorKeyBinding& compositor)
{
    const std::string key = hotKey;
    switch (binding) {
    case HotKeyBinding::taken:
        return key + " is taken by another app (often an input method switcher), so it does nothing here. Free it "
                     "there, then switch this off and on to try again.";
    case HotKeyBinding::unsupported:
        // A compositor that binds keys in its own config gets the exact line to paste; with an
        // empty binding the advice falls back to the desktop's keyboard settings.
        if (!compositor.empty())
            return "This desktop lets no app take " + key + ". Bind it in " + compositor.compositor +
                   "\u2019s config: \u201C" + compositor.line + "\u201D.";
        return "This desktop lets no app take " + key +
               ". Bind it to \u201Ccorvalune-terminal --toggle\u201D in "
               "the desktop\u2019s keyboard settings.";
    case HotKeyBinding::notBound:
        return "The desktop bound no key for this app, so " + key +
               " does nothing yet. Give \u201CShow or hide the terminal\u201D a key in the desktop\u2019s shortcut "
               "settings, or bind \u201Ccorvalune-terminal --toggle\u201D to it there.";
    // Both states need no message and reach the empty string below. The switch has no default
    // label, so a compiler that checks enum switches can point out a state added later.
    case HotKeyBinding::off:
    case HotKeyBinding::bound: break;
    }
    return {};
}

std::string openingFooter(bool hasMusic)
{
    const std::string key = hotKey;
    // Shared ending of both variants: what the key takes away from other apps, and when the open
    // terminal closes by itself.
    const std::string rest = "While it is on, other apps and the shell cannot use " + key +
                             ". Once you type or click in the terminal it stays open until you click somewhere "
                             "else; before that, moving the pointer away closes it.";
    if (hasMusic)
        return "The \u266A | >_ switch in the open notch does the same. " + key +
               " works in any app and only flips the mode: an open notch stays open and shows the other side; a "
               "closed one stays closed and shows the new mode next time you hover. " +
               rest;
    return key + " works in any app: it drops the terminal down ready to type, and puts it away again. " + rest;
}

std::string claudeFooter(bool hasMusic)
{
    return std::string("Adds hooks to ~/.claude/settings.json so Claude Code, when started in a ") + displayName +
           " tab, tells the notch when it is working, has finished, or is waiting for you. The closed notch shows it" +
           (hasMusic ? ", even in Music mode" : "") +
           ", and hovering opens that tab. Started anywhere else, the hooks do nothing. Turning this off takes them "
           "out again; a copy of the file as it was is kept beside it. Only the event\u2019s name, the tool\u2019s "
           "name and Claude\u2019s notice are read, on this computer.";
}

std::string metaFooter()
{
    return "With Alt as Meta, Alt+B and Alt+F move by word in the shell. Turn it off and Alt+key types the key "
           "itself; AltGr and Compose type accented characters either way.";
}

std::string shellFooter()
{
    return "Leave Shell empty to use your login shell, started as a login shell, so your profile, aliases, prompt "
           "and PATH load as they do when you log in. Changes apply to new tabs.";
}

std::string tabsLine()
{
    return std::string(newTabKeys) + " opens a tab, " + closeTabKeys + " closes it. Tabs keep running when " +
           displayName + " quits.";
}

std::string ptLabel(double value)
{
    // Infinity and NaN would otherwise be printed as words, so they are shown as zero.
    if (!std::isfinite(value)) return "0 pt";
    // Truncated before formatting because "%.0f" rounds: 760.7 would print as 761, while here it
    // gives "760 pt".
    double whole = std::trunc(value);
    // A value such as -0.5 truncates to -0.0, which compares equal to 0 but prints with its sign;
    // the assignment swaps in positive zero.
    if (whole == 0) whole = 0; // no "-0"
    // The largest finite double has 309 digits before the point; with a sign, " pt" and the
    // terminator that is 314 characters, so no value is cut off.
    char text[400];
    std::snprintf(text, sizeof text, "%.0f pt", whole);
    return text;
}

std::string linesLabel(std::int64_t value)
{
    char text[64];
    // The apostrophe flag is a POSIX addition that takes the separator from the current numeric
    // locale; in the "C" locale there is none and 10000 stays ungrouped. A 64-bit value has at
    // most 19 digits, so the buffer also holds the sign, the separators and the word.
    std::snprintf(text, sizeof text, "%'lld lines", static_cast<long long>(value));
    return text;
}

std::string abbreviateHome(const std::string& path, const std::string& home)
{
    // With no home, or with the root as home, nothing is abbreviated; otherwise "/" itself would
    // be shown as "~".
    if (home.empty() || home == "/") return path;
    // Trailing slashes are dropped so that "/home/u/" and "/home/u" match the same paths; the loop
    // stops at one character.
    std::string base = home;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (path == base) return "~";
    // The prefix must end at a path separator. With home "/home/u", the path "/home/u2/x" has '2'
    // at index 7 and stays whole, while "/home/u/x" becomes "~/x". The size test comes first so
    // that this index lies inside the path.
    if (path.size() > base.size() && path.compare(0, base.size(), base) == 0 && path[base.size()] == '/')
        return "~" + path.substr(base.size());
    return path;
}

std::vector<std::pair<std::string, std::string>> fontChoices(std::vector<std::string> families)
{
    const std::string system = TerminalPreferences::systemMonospace;
    std::vector<std::pair<std::string, std::string>> out{{system, "System monospace"}};
    // The aliases name no font of their own; the first entry already stands for the system's choice.
    auto generic = [&](const std::string& name) {
        // Whole names are compared, case included: "Sans" is left out, but a family such as
        // "DejaVu Sans Mono" stays.
        return name == system || name == "Monospace" || name == "Sans" || name == "Serif" || name == "System-ui";
    };
    // std::unique removes only neighbouring duplicates, so the sort has to come before it; it also
    // gives the byte order the list is shown in.
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    for (const auto& name : families)
        if (!generic(name)) out.emplace_back(name, name);
    return out;
}

std::vector<std::string> monospacedFamilies()
{
    std::vector<std::string> out;
    // Pango owns the default font map, so it is not released here.
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoFontFamily** families = nullptr;
    int count = 0;
    pango_font_map_list_families(map, &families, &count);
    for (int i = 0; i < count; ++i)
        if (pango_font_family_is_monospace(families[i])) out.emplace_back(pango_font_family_get_name(families[i]));
    // Only the array belongs to the caller; the families in it belong to the font map. Their names
    // were copied into strings above.
    g_free(families);
    return out;
}

} // namespace corvalune::app::TerminalTexts
