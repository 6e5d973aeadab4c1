/*
 * Draws one row description into a fixed set of widgets: title and subtitle on one side, value and
 * button on the other. The constructor builds and packs them once; apply then stores a description
 * and rewrites texts, styles and visibility, so the same view can show different rows in turn. A
 * click passes the stored description to the callback, so it acts on what was applied last.
 */
#include "Corvalune/phones/PhoneRowView.hpp"

#include "Corvalune/phones/RemoteStyle.hpp"

namespace corvalune::app {

using PhoneRows::Style;
using RemoteStyle::setClass;

namespace {

void setStyle(Gtk::Label& label, Style style)
{
    setClass(label, "dim-label", style == Style::secondary);
    setClass(label, "cv-red", style == Style::red);
}

void showIf(Gtk::Widget& widget, bool shown)
{
    // Keeps a later show_all on a parent from bringing back a widget hidden here.
    widget.set_no_show_all(!shown);
    widget.set_visible(shown);
}

} // namespace

PhoneRowView::PhoneRowView(std::function<void(const PhoneRows::Row&)> onAction)
    : onAction_(std::move(onAction)), line_(Gtk::ORIENTATION_HORIZONTAL, 8), texts_(Gtk::ORIENTATION_VERTICAL, 2)
{
    set_activatable(false);
    // Texts from the network and the daemon are shown as they are, never as markup.
    for (auto* label : {&title_, &subtitle_, &value_}) {
        label->set_use_markup(false);
        label->set_line_wrap(true);
    }
    title_.set_xalign(0);
    subtitle_.set_xalign(0);
    subtitle_.get_style_context()->add_class("dim-label");
    subtitle_.get_style_context()->add_class("cv-caption");
    value_.set_xalign(1);
    value_.set_justify(Gtk::JUSTIFY_RIGHT);
    texts_.pack_start(title_, Gtk::PACK_SHRINK);
    texts_.pack_start(subtitle_, Gtk::PACK_SHRINK);
    texts_.set_valign(Gtk::ALIGN_CENTER);
    line_.pack_start(texts_, Gtk::PACK_EXPAND_WIDGET);
    line_.pack_end(button_, Gtk::PACK_SHRINK);
    line_.pack_end(value_, Gtk::PACK_SHRINK);
    button_.set_valign(Gtk::ALIGN_CENTER);
    button_.signal_clicked().connect([this] {
        if (onAction_ && row_.button) onAction_(row_);
    });
    add(line_);
}

void PhoneRowView::apply(const PhoneRows::Row& row)
{
    row_ = row;
    // An address row has the text worth copying in its title; other rows have it in the subtitle.
    // The monospace and selectable settings follow that text.
    const bool address = row.id.rfind("addr:", 0) == 0;
    title_.set_text(row.title);
    setClass(title_, "cv-mono", address && row.monospaced);
    title_.set_selectable(address && row.selectable);
    // A row with a value shows the style there; a lone line carries it itself.
    setStyle(title_, row.value.empty() && !row.button && row.subtitle.empty() ? row.style : Style::plain);

    subtitle_.set_text(row.subtitle);
    setClass(subtitle_, "cv-mono", !address && row.monospaced);
    subtitle_.set_selectable(!address && row.selectable);
    // A monospaced row keeps its subtitle line even while empty, as the running tailnet row does
    // before it has an address.
    showIf(subtitle_, !row.subtitle.empty() || (!address && row.monospaced));

    value_.set_text(row.value);
    setStyle(value_, row.style);
    showIf(value_, !row.value.empty());

    if (row.button) {
        if (button_.get_label() != row.button->label) button_.set_label(row.button->label);
        button_.set_sensitive(row.button->enabled);
    }
    showIf(button_, row.button.has_value());
    line_.show();
    texts_.show();
    title_.show();
    show();
}

} // namespace corvalune::app
