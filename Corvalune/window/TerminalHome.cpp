/*
 * Fills the settings window's first page and keeps its changing parts current. The constructor
 * lays out rows once, with placeholder values, and keeps pointers to the labels and lines that
 * vary; refresh() then rewrites those from the tab count, the preferences, the hot key binding and
 * the tray state. Changes to these call refresh() through signals, while the hooks' state comes
 * from a file and is reread on mapping. homeRows() and gettingAround() supply the texts to both
 * the constructor and refresh(), so rows are matched by position or by symbol.
 */
#include "Corvalune/window/TerminalHome.hpp"

#include "Corvalune/phones/RemoteStyle.hpp"
#include "Corvalune/widgets/Brand.hpp"
#include "Corvalune/widgets/SymbolView.hpp"
#include "Corvalune/window/TerminalTexts.hpp"

#include <gtkmm/drawingarea.h>

namespace corvalune::app {
namespace {

// The brand logo, 40 high with its aspect kept.
class Logo : public Gtk::DrawingArea {
public:
    // The image must be present and have a height above zero, as the scale divides by it. A 120 ×
    // 80 image gives 0.5 and asks for 60 × 40; adding 0.5 rounds the width to the nearest pixel.
    explicit Logo(StatusItemIcon::Image image) : image_(std::move(image))
    {
        const double scale = 40.0 / image_->get_height();
        set_size_request(static_cast<int>(image_->get_width() * scale + 0.5), 40);
        set_valign(Gtk::ALIGN_CENTER);
    }

protected:
    bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override
    {
        const double scale = 40.0 / image_->get_height();
        // Scaling the context rather than the image leaves the shared surface as it is; the factor
        // must match the one behind the size request, or the logo would be cut off or leave a gap.
        cr->scale(scale, scale);
        cr->set_source(image_, 0, 0);
        cr->paint();
        return true;
    }

private:
    StatusItemIcon::Image image_;
};

Gtk::Box* line(const std::string& symbol, const std::string& text)
{
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    box->pack_start(*Gtk::manage(new SymbolView(symbol, 14, std::nullopt, 1.3, 16)), Gtk::PACK_SHRINK);
    auto* label = Gtk::manage(new Gtk::Label(text));
    label->set_xalign(0);
    label->set_line_wrap(true);
    box->pack_start(*label, Gtk::PACK_EXPAND_WIDGET);
    return box;
}

// Hides a line so that it stays hidden when a parent calls show_all(). The flag has to be cleared
// before showing, because show_all() skips a widget that still carries it.
void showLine(Gtk::Widget& line, bool shown)
{
    line.set_no_show_all(!shown);
    if (shown)
        line.show_all();
    else
        line.hide();
}

} // namespace

// The order is fixed: refresh() pairs these rows with values_ by index, so a row added or moved
// here needs no change there. Zero tabs read "None open" and dimmed, 3 read "3 open" and lit.
std::vector<TerminalHome::Summary> TerminalHome::homeRows(int tabCount, bool hooks, bool phoneAccess)
{
    return {
        {"Tabs", "terminal", tabCount == 0 ? "None open" : std::to_string(tabCount) + " open", tabCount > 0},
        {"Claude Code in the notch", "sparkles", hooks ? "On" : "Off", hooks},
        {"Phone", "iphone", phoneAccess ? "On" : "Off", phoneAccess},
    };
}

std::vector<std::pair<std::string, std::string>> TerminalHome::gettingAround(bool hotKeyOn, HotKeyBinding binding)
{
    std::vector<std::pair<std::string, std::string>> lines{
        {"cursorarrow.motionlines", "Move the pointer to the notch and the terminal opens."}};
    // An empty text means the key works. Otherwise the reason takes the place of the "Press …"
    // sentence under the same symbol.
    const std::string problem = TerminalTexts::hotKeyProblem(binding);
    if (hotKeyOn)
        lines.emplace_back("keyboard", !problem.empty() ? problem
                                                        : std::string("Press ") + TerminalTexts::hotKey +
                                                              " in any app to show or hide it.");
    lines.emplace_back("plus.square.on.square", TerminalTexts::tabsLine());
    return lines;
}

TerminalHome::TerminalHome(AppNavigation& navigation, TerminalPreferences& preferences, TerminalStatus& status,
                           std::filesystem::path hooksFile)
    : navigation_(navigation), preferences_(preferences), status_(status), hooksFile_(std::move(hooksFile))
{
    RemoteStyle::install();
    auto& top = addSection();
    auto* heading = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 14));
    heading->set_margin_top(4);
    heading->set_margin_bottom(4);
    // Without a logo the heading holds only the name and tagline.
    if (auto logo = Brand::logo()) heading->pack_start(*Gtk::manage(new Logo(logo)), Gtk::PACK_SHRINK);
    auto* names = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_VERTICAL, 2));
    auto* name = Gtk::manage(new Gtk::Label(TerminalTexts::displayName));
    name->set_xalign(0);
    name->get_style_context()->add_class("cv-title3");
    name->get_style_context()->add_class("cv-semibold");
    appName_ = name;
    auto* tagline = Gtk::manage(new Gtk::Label("Your terminal and Claude Code, right in your notch."));
    tagline->set_xalign(0);
    tagline->get_style_context()->add_class("dim-label");
    names->pack_start(*name, Gtk::PACK_SHRINK);
    names->pack_start(*tagline, Gtk::PACK_SHRINK);
    names->set_valign(Gtk::ALIGN_CENTER);
    heading->pack_start(*names, Gtk::PACK_EXPAND_WIDGET);
    top.addWidgetRow(heading);

    auto& terminal = addSection("Terminal");
    // The arguments here only stand in until refresh() runs; titles and symbols are final, while
    // each value label is kept for rewriting.
    for (const auto& row : homeRows(0, false, false)) {
        auto* value = Gtk::manage(new Gtk::Label(row.value));
        values_.push_back(value);
        terminal.addRow(row.title, value, row.symbol);
    }
    settingsButton_ = Gtk::manage(new Gtk::Button("Terminal Settings\u2026"));
    settingsButton_->set_halign(Gtk::ALIGN_START);
    settingsButton_->signal_clicked().connect([this] { navigation_.page = AppPage::terminal; });
    terminal.addWidgetRow(settingsButton_);

    auto& around = addSection("Getting around");
    // Asked for with the hot key on, whatever the preference says, so that its line exists and
    // refresh() can show or hide it later. refresh() dereferences hotKeyLine_ without a test.
    for (const auto& [symbol, text] : gettingAround(true)) {
        Gtk::Box* box = line(symbol, text);
        auto* row = around.addWidgetRow(box);
        // The symbol identifies the hot key's line here and in refresh(), so the two must use the
        // same string. The row is kept for hiding the whole line, the label inside the box for
        // changing its text.
        if (symbol == "keyboard") {
            hotKeyLine_ = row;
            for (Gtk::Widget* child : box->get_children())
                if (auto* label = dynamic_cast<Gtk::Label*>(child)) hotKeyText_ = label;
        }
    }
    trayLine_ = around.addWidgetRow(line("info.circle", noTrayText));

    // hide() drops the new value that the signal carries, as refresh() takes no arguments and
    // reads all its sources again.
    status_.tabCount.changed().connect(sigc::hide(sigc::mem_fun(*this, &TerminalHome::refresh)));
    preferences_.phoneAccess.changed().connect(sigc::hide(sigc::mem_fun(*this, &TerminalHome::refresh)));
    preferences_.modeHotKey.changed().connect(sigc::hide(sigc::mem_fun(*this, &TerminalHome::refresh)));
    // This source and the tray's are reached through free functions and not owned by the page, so
    // their connections are kept and cut in the destructor.
    hotKeyBindingChanged_ = hotKeyBinding().changed().connect(sigc::hide(sigc::mem_fun(*this, &TerminalHome::refresh)));
    trayChanged_ = trayHostMissing().changed().connect(sigc::hide(sigc::mem_fun(*this, &TerminalHome::refresh)));
    // The hooks are read each time the page comes on screen.
    signal_map().connect([this] {
        // Until the first mapping the field is false, so the row reads "Off".
        claudeHooks_ = ClaudeHooksSwitch::read(hooksFile_).installed;
        refresh();
    });
    show_all();
    // Comes after show_all(), which would otherwise reveal the hot key and tray lines that this
    // call may hide.
    refresh();
}

TerminalHome::~TerminalHome()
{
    hotKeyBindingChanged_.disconnect();
    trayChanged_.disconnect();
}

void TerminalHome::refresh()
{
    auto rows = homeRows(status_.tabCount.get(), claudeHooks_, preferences_.phoneAccess.get());
    for (std::size_t i = 0; i < rows.size() && i < values_.size(); ++i) {
        values_[i]->set_text(rows[i].value);
        // Exactly one of the two classes is set, so a value that turns off loses its green.
        RemoteStyle::setClass(*values_[i], "cv-green", rows[i].isOn);
        RemoteStyle::setClass(*values_[i], "dim-label", !rows[i].isOn);
    }
    const bool hotKey = preferences_.modeHotKey.get() != TerminalPreferences::HotKeyPreset::off;
    // With the hot key off no "keyboard" entry comes back; the old text stays in the label, but
    // the line is hidden just below.
    for (const auto& [symbol, text] : gettingAround(hotKey, hotKeyBinding().get()))
        if (symbol == "keyboard" && hotKeyText_) hotKeyText_->set_text(text);
    showLine(*hotKeyLine_, hotKey);
    showLine(*trayLine_, trayHostMissing().get());
}

} // namespace corvalune::app
