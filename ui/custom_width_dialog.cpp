#include "ui/custom_width_dialog.h"

#include <algorithm>

#include "platform/window_manager_gtk.h"
#include "ui/style.h"

namespace vidrelle {

char32_t TypedCharacter(const GdkEventKey& event) {
  switch (event.keyval) {
    case GDK_KEY_BackSpace:
      return 8;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
      return 13;
    case GDK_KEY_Escape:
      return 27;
    case GDK_KEY_Delete:  // an editing key, as the arrows are: it types nothing
      return 0;
    default:
      break;
  }
  const char32_t c = gdk_keyval_to_unicode(event.keyval);
  if (c == 0) return 0;
  if ((event.state & GDK_CONTROL_MASK) && c < 128 && std::isalpha(int(c))) {
    return c & 0x1f;
  }
  return c;
}

CustomWidthDialog::CustomWidthDialog(Gtk::Window& owner) : owner_(owner) {
  set_name("custom-width-dialog");
  set_title(kAppTitle);
  set_transient_for(owner);
  set_resizable(false);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  set_skip_taskbar_hint(true);
  // A screen reader announces it as the dialog it is, not as a frame.
  if (auto accessible = get_accessible()) atk_object_set_role(accessible->gobj(), ATK_ROLE_DIALOG);
  set_default_size(242, 91);

  InstallStyle("custom-width-dialog.css");

  prompt_.set_text("请输入屏幕宽度：");
  prompt_.set_xalign(0.0f);
  prompt_.set_size_request(121, 13);
  width_field_.set_size_request(193, 21);
  prompt_.set_mnemonic_widget(width_field_);
  if (auto accessible = width_field_.get_accessible()) accessible->set_name("请输入屏幕宽度：");
  width_field_.set_activates_default(false);
  cancel_button_.set_label("取消");
  cancel_button_.set_size_request(59, 25);
  ok_button_.set_label("确定");
  ok_button_.set_size_request(59, 25);
  layout_.put(prompt_, 8, 8);
  layout_.put(width_field_, 16, 26);
  layout_.put(cancel_button_, 69, 56);
  layout_.put(ok_button_, 153, 56);
  layout_.set_size_request(242, 91);
  add(layout_);
  show_all_children();
  // Tab order: the field, then Cancel, then OK.
  layout_.set_focus_chain({&width_field_, &cancel_button_, &ok_button_});
  set_focus(width_field_);

  width_field_.signal_key_press_event().connect(
      sigc::mem_fun(*this, &CustomWidthDialog::OnWidthFieldKey), false);
  cancel_button_.signal_clicked().connect([this] { SetModalResult(kCancelled); });
  ok_button_.signal_clicked().connect([this] { SetModalResult(kAccepted); });
}

// The window outlives its controls (members die first) and would otherwise
// still point at the field as its focus while it is destroyed.
CustomWidthDialog::~CustomWidthDialog() { unset_focus(); }

void CustomWidthDialog::on_realize() {
  ModalWindow::on_realize();
  OfferOnlyMoveAndClose(*this);  // a fixed dialog
}

void CustomWidthDialog::FilterWidthKey(char32_t& key) {
  if (!((key >= U'0' && key <= U'9') || key == 8)) key = 0;
}

bool CustomWidthDialog::OnWidthFieldKey(GdkEventKey* event) {
  // Ctrl+A, Ctrl+C, Ctrl+X, Ctrl+V, Ctrl+Z: the entry's own editing keys.
  if (event->state & (GDK_CONTROL_MASK | GDK_MOD1_MASK)) return false;
  char32_t key = TypedCharacter(*event);
  if (key == 0 || key == 9) return false;  // not a typed character: navigation, Tab
  FilterWidthKey(key);
  return key == 0;  // swallowed when filtered
}

void CustomWidthDialog::BeforeShow() {
  if (!shown_before_) {
    // First showing: centred over the main window, never at a negative position.
    int owner_x = 0, owner_y = 0, owner_w = 0, owner_h = 0;
    owner_.get_position(owner_x, owner_y);
    owner_.get_size(owner_w, owner_h);
    int width = 0, height = 0;
    get_size(width, height);
    last_x_ = std::max(0, owner_x + (owner_w - width) / 2);
    last_y_ = std::max(0, owner_y + (owner_h - height) / 2);
    shown_before_ = true;
  }
  move(last_x_, last_y_);
}

// Each showing is ready for typing: the field has the focus, its text selected,
// whichever control had the focus when it was last closed.
void CustomWidthDialog::on_map() {
  ModalWindow::on_map();
  width_field_.grab_focus();
  width_field_.select_region(0, -1);
}

bool CustomWidthDialog::on_key_press_event(GdkEventKey* event) {
  const guint modifiers = event->state & gtk_accelerator_get_default_mod_mask();
  if (modifiers == 0) {
    switch (event->keyval) {
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
      case GDK_KEY_ISO_Enter:
        SetModalResult(kAccepted);
        return true;
      case GDK_KEY_Escape:
        SetModalResult(kCancelled);
        return true;
      default:
        break;
    }
  }
  return ModalWindow::on_key_press_event(event);
}

void CustomWidthDialog::on_hide() {
  get_position(last_x_, last_y_);
  ModalWindow::on_hide();
}

}  // namespace vidrelle
