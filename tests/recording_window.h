// Stand-ins for what the window's commands talk to: the window's controls and
// progress, and the dialogs over it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripted_answers.h"
#include "ui/window_commands.h"

namespace vidrelle::testing {

// Records every message and question; questions and save dialogs follow a script.
class ScriptedCommandDialogs : public CommandDialogs {
 public:
  struct Question {
    std::string text, yes, no;
  };
  std::vector<std::string> messages;
  std::vector<Question> questions;
  int exception_reports = 0;
  // Each entry answers one question: gets its still_open, returns true for yes.
  std::deque<std::function<bool(const std::function<bool()>&)>> ask_script;
  // Each entry answers one save dialog: gets (file_name, filter_index) to
  // change, returns true for OK.
  SaveScript save_script;

  void ShowMessage(const std::string& text) override { messages.push_back(text); }
  bool Ask(const std::string& text, const std::string& yes, const std::string& no,
           const std::function<bool()>& still_open) override {
    questions.push_back({text, yes, no});
    if (ask_script.empty()) return false;
    auto step = ask_script.front();
    ask_script.pop_front();
    return step(still_open);
  }
  bool RunSaveDialog(const std::vector<std::string>&, std::string& file_name,
                     int& filter_index) override {
    return AnswerSaveDialog(save_script, file_name, filter_index);
  }
  void ReportException() override { ++exception_reports; }
};

class RecordingWindow : public CommandWindow, public SaveProgress {
 public:
  std::vector<std::string> log;  // what the commands asked of the window, in order
  std::string address;
  std::vector<std::string> entries;
  std::optional<std::string> custom_width;  // what the custom width dialog gives

  std::string AddressText() override { return address; }
  void SetAddressText(const std::string& text) override {
    address = text;
    log.push_back("address " + text);
  }
  void FocusAddress() override { log.push_back("focus address"); }
  void SetAddressEntries(const std::vector<std::string>& texts) override { entries = texts; }
  void AddAddressEntry(const std::string& text) override {
    entries.insert(entries.begin(), text);
    log.push_back("entry " + text);
  }
  void ShowHistoryState(browser::HistoryState state) override {
    log.push_back(std::string("history ") + (state.can_go_back ? "back" : "-") +
                  (state.can_go_forward ? " forward" : " -"));
  }
  void ShowLoading(browser::LoadState state) override {
    log.push_back(state.loading ? "loading " + std::to_string(int(state.progress * 100)) + "%"
                                : "loaded");
  }
  void ShowScreenWidth(int width, const std::string& text) override {
    log.push_back("width " + std::to_string(width) + " " + text);
  }
  std::optional<std::string> AskCustomWidth() override {
    log.push_back("ask width");
    return custom_width;
  }
  void ShowSaving(bool saving) override { log.push_back(saving ? "saving" : "saved"); }
  void ShowBusy(bool) override {}
  void LetCloseThrough(browser::WaitState&) override {}
  SaveProgress& Progress() override { return *this; }
  void CloseAfterSave() override { log.push_back("close"); }
  // The notices of finished saves (path, text), and how often one was hidden.
  std::vector<std::pair<std::string, std::string>> saved_notices;
  int notice_hides = 0;
  void ShowSaved(const std::string& path, const std::string& text) override {
    saved_notices.emplace_back(path, text);
  }
  void HideSaved() override { ++notice_hides; }
  void Start(browser::WaitState&) override { log.push_back("progress"); }
  bool Pass(int64_t, int64_t) override { return true; }
  void Finish() override {}
};

}  // namespace vidrelle::testing
