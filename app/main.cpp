// Program entry: start-up and shut-down in their fixed order.
#include <unistd.h>

#include <exception>
#include <memory>
#include <string>

#include "app/data_dir.h"
#include "browser/webkit_browser_gtk.h"
#include "platform/application_gtk.h"
#include "ui/Unit1.h"
#include "ui/Unit3.h"

int main() {
  using namespace vidrelle;
  try {
    Application::Initialize();
    browser::WebKitBrowser::RegisterAppScheme(ProductPageFolder());
    browser::WebKitBrowser browser;
    TForm1 form1(browser, browser.widget());
    TForm3 form3(form1);
    form1.SetForm3(&form3);
    Application::Run(form1);
  } catch (...) {
    return Application::LastResort(std::current_exception());
  }
  return 0;
}
