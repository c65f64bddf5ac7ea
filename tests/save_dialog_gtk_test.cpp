// The real save dialog, a name typed into it through the X server as a user
// types it: the type entry follows the name's picture extension, and a name
// without one gets the entry's.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <optional>
#include <string>
#include <vector>

#include "main_loop_gtk.h"
#include "picture_name_cases.h"
#include "platform/dialogs_gtk.h"
#include "pointer_click_x11.h"
#include "run_task.h"
#include "temp_folder.h"

namespace vidrelle {
namespace {

// The save dialog on show, with its name box ready for keys; else null.
GtkWidget* NameBoxOfShownDialog() {
  GtkWidget* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* item = toplevels; item && !found; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (!GTK_IS_FILE_CHOOSER_DIALOG(window) || !gtk_widget_get_mapped(window)) continue;
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
    if (focus && GTK_IS_ENTRY(focus) && gtk_widget_get_mapped(focus)) found = focus;
  }
  g_list_free(toplevels);
  return found;
}

struct Typing {
  std::string text;
  bool typed = false;
  std::string title;  // the dialog's
};

// Clicks into the name box, selects what it holds, types the name and presses Return.
gboolean TypeIntoDialog(gpointer data) {
  auto* typing = static_cast<Typing*>(data);
  GtkWidget* box = NameBoxOfShownDialog();
  if (!box) return G_SOURCE_CONTINUE;
  const char* title = gtk_window_get_title(GTK_WINDOW(gtk_widget_get_toplevel(box)));
  typing->title = title ? title : "";
  if (!testing::ClickPointerOn(box)) return G_SOURCE_CONTINUE;
  GdkDisplay* display = gtk_widget_get_display(box);
  std::vector<std::string> keys = {"Control+a"};
  for (const std::string& key : testing::KeysOf(typing->text)) keys.push_back(key);
  keys.push_back("Return");
  testing::PressKeys(display, keys);
  typing->typed = true;
  return G_SOURCE_REMOVE;
}

TEST(SaveDialogTest, TheTypedExtensionChoosesTheTypeEntry) {
  testing::TempFolder folder("vidrelle-save-dialog-");
  Gtk::Window owner;
  owner.set_default_size(400, 300);
  owner.show();
  for (const auto& c : testing::kTypedPictureNames) {
    Typing typing{c.typed, false, {}};
    const guint timer = g_timeout_add(50, TypeIntoDialog, &typing);
    const std::optional<PictureName> chosen = testing::RunUntilDone(AppDialogs().RunSaveDialog(
        &owner, testing::kPicturePatterns, {folder.Join("start"), c.selected}));
    if (!typing.typed) g_source_remove(timer);
    ASSERT_TRUE(typing.typed) << c.typed;
    ASSERT_TRUE(chosen) << c.typed;
    EXPECT_EQ(chosen->file_name, folder.Join(c.name)) << c.typed;
    EXPECT_EQ(chosen->filter_index, c.entry) << c.typed;
    EXPECT_EQ(typing.title, "保存为图片");
  }
}

}  // namespace
}  // namespace vidrelle
