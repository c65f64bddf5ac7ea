// Shared by the window tests: scripted dialogs, a browser that records what it
// is asked, a temporary settings folder, main-loop helpers, and the main window
// made as start-up makes it.
#pragma once

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <stdlib.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"
#include "freed_check_gtk.h"
#include "main_loop_gtk.h"
#include "platform/application_gtk.h"
#include "platform/window_manager_gtk.h"
#include "recording_browser.h"
#include "run_task.h"
#include "scripted_answers.h"
#include "temp_config.h"
#include "ui/custom_width_dialog.h"
#include "ui/main_window.h"

namespace vidrelle::testing {

// Records every dialog; modal windows, questions and save dialogs follow a
// script, or questions stay open for the test to answer.
class ScriptedDialogs : public Dialogs {
 public:
  struct Message {
    Gtk::Window* owner;
    std::string text;
  };
  std::vector<Message> messages;
  std::vector<std::string> error_reports;
  // Each entry runs when a modal window is shown and gives its result: at once
  // (Ready) or once the window's own showing ends (window.ShowModal()).
  std::deque<std::function<Task<int>(ModalWindow&)>> modal_script;
  int modal_shows = 0;
  AskScript ask_script;
  // With no script left, questions stay open here when set; else they are
  // answered `no` at once.
  HeldQuestion* held = nullptr;
  struct Question {
    Gtk::Window* owner;
    std::string text, yes, no;
  };
  std::vector<Question> questions;
  SaveScript save_script;
  std::vector<std::pair<std::string, int>> save_dialog_inputs;
  std::vector<std::vector<std::string>> save_dialog_patterns;

  ScriptedDialogs() { SetAppDialogs(this); }
  ~ScriptedDialogs() override { SetAppDialogs(nullptr); }

  Task<void> ShowMessage(Gtk::Window* owner, std::string text) override {
    messages.push_back({owner, text});
    return Ready();
  }
  Task<void> ShowErrorReport(std::string text) override {
    error_reports.push_back(text);
    return Ready();
  }
  Task<bool> Ask(Gtk::Window* owner, std::string text, std::string yes, std::string no,
                 DialogClose* close) override {
    questions.push_back({owner, text, yes, no});
    return AnswerQuestion(ask_script, held, close ? *close : no_close_);
  }
  Task<int> ShowModal(ModalWindow& window) override {
    ++modal_shows;
    if (modal_script.empty()) return Ready(ModalWindow::kCancelled);
    auto step = modal_script.front();
    modal_script.pop_front();
    return step(window);
  }
  Task<std::optional<PictureName>> RunSaveDialog(Gtk::Window*, std::vector<std::string> patterns,
                                                 PictureName start) override {
    save_dialog_inputs.emplace_back(start.file_name, start.filter_index);
    save_dialog_patterns.push_back(patterns);
    return Ready(AnswerSaveDialog(save_script, start));
  }

 private:
  DialogClose no_close_;
};

// Shows `window` and runs the main loop until it is mapped and has been drawn;
// false if that has not happened within `ms`.
inline bool ShowAndWaitDrawn(Gtk::Window& window, int ms = kDefaultWaitMs) {
  bool drawn = false;
  sigc::connection draw = window.signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        drawn = true;
        return false;
      },
      false);
  window.show();
  window.queue_draw();  // shown already, it is drawn again
  const bool shown = RunUntil([&] { return drawn && window.get_mapped(); }, ms);
  draw.disconnect();
  return shown;
}

// The window's real state: maximised by the window manager or, on a bare X
// server, given the whole work area of the monitor.
inline bool ShownMaximised(Gtk::Window& window) {
  if (auto gdk_window = window.get_window()) {
    if (gdk_window->get_state() & Gdk::WINDOW_STATE_MAXIMIZED) return true;
  }
  auto monitor = MonitorOf(nullptr);
  if (!monitor) return false;
  Gdk::Rectangle area;
  monitor->get_workarea(area);
  int width = 0, height = 0;
  window.get_size(width, height);
  return width == area.get_width() && height == area.get_height();
}

// Maximised and laid out at that size, so that what is clicked stays where it is.
inline bool LaidOutMaximised(Gtk::Window& window) {
  int width = 0, height = 0;
  window.get_size(width, height);
  return ShownMaximised(window) && window.get_allocated_width() == width &&
         window.get_allocated_height() == height;
}

// The main window and its custom width dialog over a browser the test gives,
// with a settings folder and scripted dialogs of the test's own; the windows
// are checked to be freed when the test ends.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { Application::Initialize(); }
  void TearDown() override {
    CloseWindow();
    freed.Verify();
  }

  // Makes the windows the way start-up does: the main window, then the dialog.
  void StartWindow(browser::Browser& browser, Gtk::Widget& widget) {
    window = std::make_unique<MainWindow>(browser, widget);
    width_dialog = std::make_unique<CustomWidthDialog>(*window);
    window->SetWidthDialog(width_dialog.get());
    freed.Watch(window->gobj(), "the main window");
    freed.Watch(window->capture_progress().gobj(), "the progress window");
    freed.Watch(width_dialog->gobj(), "the custom width dialog");
  }
  void CloseWindow() {
    width_dialog.reset();
    window.reset();
  }

  FreedCheck freed;
  TempConfig config;
  ScriptedDialogs dialogs;
  std::unique_ptr<MainWindow> window;
  std::unique_ptr<CustomWidthDialog> width_dialog;
};

}  // namespace vidrelle::testing
