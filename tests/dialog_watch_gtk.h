// Answers, with Cancel, any GTK dialog that opens while it watches (a print
// dialog a library opens on its own), and counts them; a test that must open
// none then fails instead of hanging in the dialog's loop.
#pragma once

#include <gtk/gtk.h>

namespace vidrelle::testing {

class DialogWatch {
 public:
  DialogWatch() { timer_ = g_timeout_add(50, Check, this); }
  ~DialogWatch() { g_source_remove(timer_); }
  DialogWatch(const DialogWatch&) = delete;
  DialogWatch& operator=(const DialogWatch&) = delete;

  int dialogs() const { return dialogs_; }

 private:
  static gboolean Check(gpointer data) {
    auto* watch = static_cast<DialogWatch*>(data);
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      GtkWidget* window = GTK_WIDGET(item->data);
      if (GTK_IS_DIALOG(window) && gtk_widget_get_visible(window)) {
        ++watch->dialogs_;
        gtk_dialog_response(GTK_DIALOG(window), GTK_RESPONSE_CANCEL);
      }
    }
    g_list_free(toplevels);
    return G_SOURCE_CONTINUE;
  }

  guint timer_ = 0;
  int dialogs_ = 0;
};

}  // namespace vidrelle::testing
