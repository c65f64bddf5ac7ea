// Stand-ins for what the window's commands talk to: the window's controls and
// progress, and the dialogs over it.
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "scripted_answers.h"
#include "ui/window_commands.h"

namespace vidrelle::testing {

// Records every message, question and exception report; questions and save
// dialogs follow a script, or questions stay open for the test to answer.
class ScriptedCommandDialogs : public CommandDialogs {
 public:
  struct Question {
    std::string text, yes, no;
  };
  std::vector<std::string> messages;
  std::vector<Question> questions;
  std::vector<std::string> exception_reports;  // what the exceptions said
  AskScript ask_script;
  // With no script left, questions stay open here when set; else they are
  // answered `no` at once.
  HeldQuestion* held = nullptr;
  SaveScript save_script;

  Task<void> ShowMessage(std::string text) override {
    messages.push_back(text);
    return Ready();
  }
  Task<bool> Ask(std::string text, std::string yes, std::string no, DialogClose& close) override {
    questions.push_back({text, yes, no});
    return AnswerQuestion(ask_script, held, close);
  }
  Task<std::optional<SaveDialogState>> RunSaveDialog(std::vector<std::string>,
                                                     SaveDialogState start) override {
    return Ready(AnswerSaveDialog(save_script, start));
  }
  Task<void> ReportException(std::exception_ptr error) override {
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      exception_reports.push_back(e.what());
    } catch (...) {
      exception_reports.push_back("?");
    }
    return Ready();
  }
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
  Task<std::optional<std::string>> AskCustomWidth() override {
    log.push_back("ask width");
    return Ready(custom_width);
  }
  void ShowSaving(bool saving) override { log.push_back(saving ? "saving" : "saved"); }
  void ShowBusy(bool) override {}
  SaveProgress& Progress() override { return *this; }
  void CloseAfterSave() override { log.push_back("close"); }
  // The notices of finished saves (path, text), and how often one was hidden.
  std::vector<std::pair<std::string, std::string>> saved_notices;
  int notice_hides = 0;
  void ShowSaved(const std::string& path, const std::string& text) override {
    saved_notices.emplace_back(path, text);
  }
  void HideSaved() override { ++notice_hides; }
  void Start(browser::StopRequest&) override { log.push_back("progress"); }
  bool Pass(int64_t, int64_t) override { return true; }
  void Finish() override {}
};

}  // namespace vidrelle::testing
