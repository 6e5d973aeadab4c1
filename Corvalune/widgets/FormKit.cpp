#include "Corvalune/widgets/FormKit.hpp"

#include "Corvalune/widgets/SymbolView.hpp"

#include <cmath>

namespace corvalune::app {

void GuardedBinding::sync()
{
    if (syncing_) return;
    syncing_ = true;
    for (auto& connection : guarded_) connection.block();
    copyIn_();
    for (auto& connection : guarded_) connection.unblock();
    syncing_ = false;
}

FormSection::FormSection(const std::string& header, const std::string& footer)
    : Gtk::Box(Gtk::ORIENTATION_VERTICAL), header_(header), footer_(footer)
{
    header_.set_xalign(0);
    header_.get_style_context()->add_class("cv-section-header");
    header_.set_no_show_all(header.empty());
    // A section without a header still stands apart from the one above.
    if (header.empty()) set_margin_top(14);
    pack_start(header_, Gtk::PACK_SHRINK);

    list_.set_selection_mode(Gtk::SELECTION_NONE);
    list_.get_style_context()->add_class("cv-group");
    pack_start(list_, Gtk::PACK_SHRINK);

    footer_.set_xalign(0);
    footer_.set_line_wrap(true);
    footer_.get_style_context()->add_class("cv-section-footer");
    footer_.get_style_context()->add_class("dim-label");
    pack_start(footer_, Gtk::PACK_SHRINK);
    setFooter(footer);
}

void FormSection::setFooter(const std::string& text)
{
    footer_.set_text(text);
    footer_.set_no_show_all(text.empty());
    if (text.empty())
        footer_.hide();
    else
        footer_.show();
}

Gtk::ListBoxRow* FormSection::addRow(const std::string& label, Gtk::Widget* control, const std::string& symbol)
{
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    if (!symbol.empty()) box->pack_start(*Gtk::manage(new SymbolView(symbol, 14)), Gtk::PACK_SHRINK);
    auto* title = Gtk::manage(new Gtk::Label(label));
    title->set_xalign(0);
    title->set_line_wrap(true);
    box->pack_start(*title, Gtk::PACK_EXPAND_WIDGET);
    if (control) {
        control->set_valign(Gtk::ALIGN_CENTER);
        box->pack_end(*control, Gtk::PACK_SHRINK);
        title->set_mnemonic_widget(*control);
        // Controls without a text of their own (switches, sliders, colour wells) are named by the row.
        auto* button = dynamic_cast<Gtk::Button*>(control);
        if (!button || button->get_label().empty()) control->get_accessible()->set_name(label);
    }
    return addWidgetRow(box);
}

Gtk::ListBoxRow* FormSection::addWidgetRow(Gtk::Widget* widget, bool activatable)
{
    auto* row = Gtk::manage(new Gtk::ListBoxRow);
    row->set_activatable(activatable);
    row->add(*widget);
    list_.append(*row);
    return row;
}

FormPage::FormPage() : column_(Gtk::ORIENTATION_VERTICAL, 6)
{
    set_policy(Gtk::POLICY_NEVER, Gtk::POLICY_AUTOMATIC);
    column_.get_style_context()->add_class("cv-form");
    add(column_);
}

void FormPage::addHeader(Gtk::Widget* header) { column_.pack_start(*header, Gtk::PACK_SHRINK); }

FormSection& FormPage::addSection(const std::string& header, const std::string& footer)
{
    auto* section = Gtk::manage(new FormSection(header, footer));
    column_.pack_start(*section, Gtk::PACK_SHRINK);
    return *section;
}

GuardedBinding& Bindings::add(std::function<void()> copyIn)
{
    bindings_.push_back(std::make_unique<GuardedBinding>(std::move(copyIn)));
    return *bindings_.back();
}

Gtk::Switch* Bindings::boundSwitch(Published<bool>& property)
{
    auto* toggle = Gtk::manage(new Gtk::Switch);
    auto& binding = add([&property, toggle] { toggle->set_active(property.get()); });
    binding.guard(
        toggle->property_active().signal_changed().connect([&property, toggle] { property = toggle->get_active(); }));
    binding.follow(property);
    binding.sync();
    return toggle;
}

Gtk::Box* Bindings::boundSlider(Published<double>& property, SliderRule rule, std::function<std::string(double)> label,
                                const std::string& name, int width)
{
    auto* box = Gtk::manage(new Gtk::Box(Gtk::ORIENTATION_HORIZONTAL, 8));
    auto adjustment = Gtk::Adjustment::create(rule.lower, rule.lower, rule.upper, rule.step, rule.step * 5, 0);
    auto* scale = Gtk::manage(new Gtk::Scale(adjustment, Gtk::ORIENTATION_HORIZONTAL));
    scale->set_draw_value(false);
    scale->set_digits(6);
    scale->set_size_request(width, -1);
    scale->get_accessible()->set_name(name);
    // The wheel moves a slider only once the user has focused it (clicked or tabbed to it); before that it
    // scrolls the page, so scrolling a page never changes the sliders that pass under the pointer. The
    // slider's own handler is skipped and the event goes on to the page.
    scale->signal_scroll_event().connect(
        [scale](GdkEventScroll*) {
            if (!scale->is_focus()) g_signal_stop_emission_by_name(scale->gobj(), "scroll-event");
            return false;
        },
        false);
    auto* value = Gtk::manage(new Gtk::Label);
    value->set_width_chars(6);
    value->set_xalign(1);
    box->pack_start(*scale, Gtk::PACK_SHRINK);
    box->pack_start(*value, Gtk::PACK_SHRINK);

    // The label always tells the stored value (clamped to the range), not the adjustment's.
    auto& binding = add([&property, scale, value, rule, label] {
        scale->set_value(rule.clamp(property.get()));
        value->set_text(label(property.get()));
    });
    auto snapping = std::make_shared<bool>(false);
    GuardedBinding* guard = &binding;
    binding.guard(scale->signal_value_changed().connect([&property, scale, rule, snapping, guard] {
        if (*snapping || guard->syncing()) return;
        const double snapped = rule.snap(scale->get_value());
        if (snapped != scale->get_value()) {
            *snapping = true;
            scale->set_value(snapped);
            *snapping = false;
        }
        // A keyboard step can report the same move twice; the setting is written once.
        if (snapped != property.get()) property = snapped;
    }));
    binding.follow(property);
    binding.sync();
    return box;
}

} // namespace corvalune::app
