// A browser that only records what it is asked to do, for the window's tests.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "browser/browser.h"

namespace vidrelle::testing {

// A browser that only records what it is asked to do.
class RecordingBrowser : public browser::Browser {
 public:
  std::vector<std::string> calls;  // "Navigate <url>", "GoBack", ...
  std::string location;
  std::vector<std::string> navigations() const {
    std::vector<std::string> out;
    for (const auto& c : calls) {
      if (c.rfind("Navigate ", 0) == 0) out.push_back(c.substr(9));
    }
    return out;
  }
  void Navigate(const std::string& url) override { calls.push_back("Navigate " + url); }
  void GoBack() override { calls.push_back("GoBack"); }
  void GoForward() override { calls.push_back("GoForward"); }
  void Refresh() override { calls.push_back("Refresh"); }
  void Stop() override { calls.push_back("Stop"); }
  std::string CurrentAddress() override { return location; }
  void EndPage() override { calls.push_back("EndPage"); }
  std::shared_ptr<browser::Document> CurrentDocument() override { return nullptr; }
};

}  // namespace vidrelle::testing
