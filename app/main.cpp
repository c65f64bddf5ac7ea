// Program entry: start-up and shut-down in their fixed order, or, with
// arguments, the command line that saves a page without a window.
#include <unistd.h>

#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/capture_command_gtk.h"
#include "app/command_line.h"
#include "app/data_dir.h"
#include "app/output_names.h"
#include "app/run_messages.h"
#include "app/run_options.h"
#include "browser/webkit_browser_gtk.h"
#include "platform/application_gtk.h"
#include "ui/custom_width_dialog.h"
#include "ui/main_window.h"

namespace {

// Exit status 2 means that the command line could not be used; 1 is left for a capture that raised
// an exception.
int UsageError(const std::string& error) {
  std::cerr << "vidrelle：" << vidrelle::TerminalText(error) << "\n"
            << "用法：vidrelle --output 文件 [选项] 地址...（vidrelle --help 显示说明）\n";
  return 2;
}

// Takes the command by value because the login and the listed addresses are added to its request
// before the capture runs.
int RunCommandLine(vidrelle::CommandLine command) {
  using Kind = vidrelle::CommandLine::Kind;
  switch (command.kind) {
    case Kind::Help:
      std::cout << vidrelle::CommandLineHelp();
      return 0;
    case Kind::Version:
      std::cout << vidrelle::VersionText();
      return 0;
    case Kind::Error:
      return UsageError(command.error);
    // Only Kind::Capture arrives here, since main keeps Kind::Window to itself.
    default:
      if (const std::string error = vidrelle::TakeLoginFromEnvironment(command.request);
          !error.empty()) {
        return UsageError(error);
      }
      // The whole list is read and checked before anything loads.
      if (const std::string error = vidrelle::CompleteAddresses(command.request); !error.empty()) {
        return UsageError(error);
      }
      try {
        return vidrelle::RunCaptureCommand(command.request);
      } catch (const std::exception& e) {
        std::cerr << "vidrelle：" << vidrelle::TerminalText(e.what()) << "\n";
        return 1;
      }
  }
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vidrelle;
  const CommandLine command = ParseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
  // Decided before Application::Initialize, so help, version and usage errors never reach the
  // window's start-up.
  if (command.kind != CommandLine::Kind::Window) return RunCommandLine(command);
  try {
    Application::Initialize();
    browser::WebKitBrowser::RegisterAppScheme(ProductPageFolder());
    // These locals are destroyed in reverse order, so the window is gone before the browser whose
    // reference and widget it was given. Keep the declarations in this order.
    browser::WebKitBrowser browser;
    MainWindow window(browser, browser.widget());
    CustomWidthDialog width_dialog(window);
    // The dialog needs the window to be constructed, so the window can learn of the dialog only
    // afterwards.
    window.SetWidthDialog(&width_dialog);
    Application::Run(window);
  } catch (...) {
    // By now unwinding has destroyed the window and browser, so only the exception is passed on.
    // The result becomes the exit status.
    return Application::LastResort(std::current_exception());
  }
  return 0;
}
