/*
 * Builds the bar once, in the constructor: each button gets its icon, caption and names, then the
 * items are appended in display order, the menu is hung on the home button and the bar goes into
 * the frame. No clicks are handled here; the buttons are reached through the accessors.
 */
#include "ui/tool_bar.h"

#include <initializer_list>
#include <string>

#include "ui/accessible_name.h"

namespace vidrelle {

namespace {

constexpr int kSeparatorWidth = 20;

void SetUpToolbarButton(Gtk::ToolButton& button, const char* icon, const std::string& caption,
                        const std::string& tooltip) {
  button.set_icon_name(icon);
  button.set_label(caption);
  if (!tooltip.empty()) button.set_tooltip_text(tooltip);
  SetAccessibleName(button, caption);
  // The widget inside the item has an accessible object of its own, so it needs the name too.
  if (Gtk::Widget* child = button.get_child()) SetAccessibleName(*child, caption);
}

}  // namespace

ToolBar::ToolBar() {
  bar_.set_name("tool-bar");
  bar_.set_toolbar_style(Gtk::TOOLBAR_BOTH);
  bar_.set_icon_size(Gtk::ICON_SIZE_LARGE_TOOLBAR);
  // With no overflow arrow the bar asks for room for its whole row instead of moving items into a
  // menu.
  bar_.set_show_arrow(false);
  SetUpToolbarButton(forward_button_, "go-next", "前进", "前进");
  SetUpToolbarButton(back_button_, "go-previous", "后退", "后退");
  SetUpToolbarButton(home_button_, "go-home", "起始", "浏览起始页");
  SetUpToolbarButton(refresh_button_, "view-refresh", "刷新", "刷新当前页");
  SetUpToolbarButton(picture_button_, "camera-photo", "图效", "保存为图片");
  SetUpToolbarButton(about_button_, "help-about", "关于", "打开产品主页");
  for (auto* separator : {&after_back_separator_, &after_home_separator_, &after_refresh_separator_,
                          &after_picture_separator_}) {
    separator->set_size_request(kSeparatorWidth, -1);
  }
  // There is no history to move through at first; later states reach the window through
  // WindowCommands.
  forward_button_.set_sensitive(false);
  back_button_.set_sensitive(false);
  for (Gtk::ToolItem* item : std::initializer_list<Gtk::ToolItem*>{
           &forward_button_, &back_button_, &after_back_separator_, &home_button_,
           &after_home_separator_, &refresh_button_, &after_refresh_separator_, &picture_button_,
           &after_picture_separator_, &about_button_}) {
    bar_.append(*item);
  }
  set_start_page_item_.set_label("将当前页设置为起始页");
  home_menu_.append(set_start_page_item_);
  // The menu is no child of the window, whose show_all therefore misses its item.
  home_menu_.show_all();
  home_button_.set_menu(home_menu_);
  home_button_.set_arrow_tooltip_text("将当前页设置为起始页");
  // The arrow is the second button inside the item; GTK names it "Menu".
  if (auto* box = dynamic_cast<Gtk::Container*>(home_button_.get_child())) {
    const auto parts = box->get_children();
    // Any other inner layout keeps GTK's own names.
    if (parts.size() == 2) SetAccessibleName(*parts[1], "起始页菜单");
  }
  set_name("tool-bar-frame");
  set_shadow_type(Gtk::SHADOW_IN);
  set_halign(Gtk::ALIGN_START);
  add(bar_);
}

}  // namespace vidrelle
