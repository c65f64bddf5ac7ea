#include "ui/Unit3.h"

#include <algorithm>

#include "ui/style.h"

namespace vidrelle {

namespace {

constexpr char kCss[] = R"css(
#Form3 entry, #Form3 button { min-height: 0; padding-top: 1px; padding-bottom: 1px; }
#Form3 button { padding-left: 2px; padding-right: 2px; }
)css";

}  // namespace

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

TForm3::TForm3(Gtk::Window& owner) : owner_(owner) {
  set_name("Form3");
  set_title("Form3");
  set_transient_for(owner);
  set_resizable(false);
  set_type_hint(Gdk::WINDOW_TYPE_HINT_DIALOG);
  set_skip_taskbar_hint(true);
  set_default_size(242, 91);

  InstallStyle(kCss);

  Label1.set_text("请输入屏幕宽度：");
  Label1.set_xalign(0.0f);
  Label1.set_size_request(121, 13);
  Edit1.set_size_request(193, 21);
  Label1.set_mnemonic_widget(Edit1);
  if (auto accessible = Edit1.get_accessible()) accessible->set_name("请输入屏幕宽度：");
  Edit1.set_activates_default(false);
  Button2.set_label("取消");
  Button2.set_size_request(59, 25);
  Button1.set_label("确定");
  Button1.set_size_request(59, 25);
  layout_.put(Label1, 8, 8);
  layout_.put(Edit1, 16, 26);
  layout_.put(Button2, 69, 56);
  layout_.put(Button1, 153, 56);
  layout_.set_size_request(242, 91);
  add(layout_);
  show_all_children();
  // Tab order: the field, then Cancel, then OK.
  layout_.set_focus_chain({&Edit1, &Button2, &Button1});
  set_focus(Edit1);

  Edit1.signal_key_press_event().connect(sigc::mem_fun(*this, &TForm3::OnEditKey), false);
  Button2.signal_clicked().connect([this] { SetModalResult(kCancel); });
  Button1.signal_clicked().connect([this] { SetModalResult(kOk); });
  FormCreate();
}

// The window outlives its controls (members die first) and would otherwise
// still point at the field as its focus while it is destroyed.
TForm3::~TForm3() { unset_focus(); }

void TForm3::on_realize() {
  ModalWindow::on_realize();
  // A fixed dialog: the window manager offers moving and closing only, no
  // minimise, maximise or resize boxes.
  get_window()->set_functions(Gdk::FUNC_MOVE | Gdk::FUNC_CLOSE);
  get_window()->set_decorations(Gdk::DECOR_BORDER | Gdk::DECOR_TITLE | Gdk::DECOR_MENU);
}

void TForm3::FormCreate() { set_title(kAppTitle); }

void TForm3::Edit1KeyPress(char32_t& key) {
  if (!((key >= U'0' && key <= U'9') || key == 8)) key = 0;
}

bool TForm3::OnEditKey(GdkEventKey* event) {
  char32_t key = TypedCharacter(*event);
  if (key == 0 || key == 9) return false;  // not a typed character: navigation, Tab
  Edit1KeyPress(key);
  return key == 0;  // swallowed when filtered
}

void TForm3::BeforeShow() {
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

void TForm3::on_hide() {
  get_position(last_x_, last_y_);
  ModalWindow::on_hide();
}

}  // namespace vidrelle
