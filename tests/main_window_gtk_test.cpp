// The main window and the custom width dialog, driven through their handlers
// with a recording browser, scripted dialogs and a temporary settings folder.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>

#include "fake_browser.h"
#include "freed_check_gtk.h"
#include "platform/inifile.h"
#include "platform/width_presets.h"
#include "pointer_click_x11.h"
#include "ui/custom_width_dialog.h"
#include "ui/main_window.h"
#include "ui_support_gtk.h"

namespace vidrelle {
namespace {

using testing::RecordingBrowser;
using testing::ScriptedDialogs;
using testing::TempConfig;

// Emitting the signal runs the connected handlers before the call returns, so a test can check
// results on the next line. No pointer is involved and the window need not be shown; tests that
// depend on where a click lands use ClickWithPointer instead.
void Click(Gtk::ToolButton& button) { g_signal_emit_by_name(button.gobj(), "clicked"); }

// The browser and its drawing area belong to the fixture rather than to the window, so they
// outlive a closed window and serve the next one. The window, the dialogs and the settings paths
// used below come from the base class.
class MainWindowTest : public testing::WindowTest {
 protected:
  void Start() { StartWindow(browser, widget); }
  // Stands for quitting and starting the program again on the same settings files. The recorded
  // calls are cleared between the two steps, so navigations() afterwards holds the new start's
  // only. Recorded messages and error reports are not cleared here; tests that count them over
  // several rounds clear them themselves. Some tests call this first, without Start, so
  // CloseWindow has to cope with there being no window yet.
  void Restart() {
    CloseWindow();
    browser.calls.clear();
    Start();
  }

  RecordingBrowser browser;
  Gtk::DrawingArea widget;
  // For the window that PictureFailuresAreTold builds itself with another browser; `widget` is the
  // one that Start hands over.
  Gtk::DrawingArea widget2;
};

TEST_F(MainWindowTest, FirstStartWithoutFilesAndClose) {
  Start();
  EXPECT_EQ(window->get_title(), "Vidrelle");
  EXPECT_EQ(width_dialog->get_title(), "Vidrelle");
  EXPECT_EQ(window->width_list().get_active_text(), "1400");
  EXPECT_EQ(window->screen_width(), 1400);
  EXPECT_EQ(window->status_text(), "当模拟屏幕宽度：1400像素");
  EXPECT_EQ(window->window_state(), MainWindow::WindowState::Maximized);
  // Comparing the whole list also proves that start-up navigates once and no more.
  EXPECT_EQ(browser.navigations(), std::vector<std::string>{kProductPageAddress});
  EXPECT_EQ(window->start_page(), kProductPageAddress);
  EXPECT_TRUE(window->address_list().empty());
  EXPECT_EQ(window->address_box().get_entry_text(), "");
  EXPECT_FALSE(window->back_button().get_sensitive());
  EXPECT_FALSE(window->forward_button().get_sensitive());
  EXPECT_TRUE(dialogs.error_reports.empty());

  struct stat st;
  ASSERT_EQ(stat(config.folder().c_str(), &st), 0);
  // st_mode holds the file type as well; the mask leaves the permission bits, which must give
  // access to the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // An empty address list is still written: the access check tells an empty file from one that was
  // never made. The width is stored as the row in the list and not in pixels, so 1400, the first
  // row, is saved as 0; "none" would mean that the key is missing.
  window->SaveOnClose();
  EXPECT_EQ(TempConfig::Read(config.history()), "");
  EXPECT_EQ(access(config.history().c_str(), F_OK), 0);
  EXPECT_EQ(IniFile(config.settings()).ReadString("ScreenWidth", "Default", "none"), "0");
}

TEST_F(MainWindowTest, RestoresWidthPresetFromSettings) {
  // The stored value is a row number: 3 is the row of 640, and hexadecimal is read too, so 0x2 is
  // row 2, 800. Row 7 exists but is the custom entry, which has no width of its own to restore.
  // That row, numbers outside the list, text and an empty value all fall back to row 0, 1400.
  const struct {
    std::string stored;
    std::string shown;
  } cases[] = {{"3", "640"},   {"0x2", "800"}, {"6", "2560"},   {"7", "1400"},
               {"-1", "1400"}, {"8", "1400"},  {"abc", "1400"}, {"", "1400"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("Default=" + c.stored);
    config.Write(config.settings(), "[ScreenWidth]\r\nDefault=" + c.stored + "\r\n");
    Restart();
    EXPECT_EQ(window->width_list().get_active_text(), c.shown);
    EXPECT_EQ(window->screen_width(), std::stoi(c.shown));
    EXPECT_EQ(window->status_text(), WidthStatusText(c.shown));
    // Start-up's selection is not a user's choice: no width handler ran.
    EXPECT_TRUE(testing::ShownMaximised(*window));
    // The case with 7 would open the width dialog here if selecting a row at start-up ran the
    // user's handler.
    EXPECT_EQ(dialogs.modal_shows, 0);
  }
}

TEST_F(MainWindowTest, StartPageFromSettings) {
  // A value of nothing but blanks counts as unset and gives the product page. Quotes in the file
  // keep a leading blank, and the address is opened with it.
  const struct {
    std::string stored;
    std::string opened;
  } cases[] = {{"", kProductPageAddress},
               {"   ", kProductPageAddress},
               {"\" file:///tmp/x.html\"", " file:///tmp/x.html"},  // kept untrimmed
               {"file:///tmp/y.html", "file:///tmp/y.html"}};
  for (const auto& c : cases) {
    SCOPED_TRACE("FirstPage=" + c.stored);
    config.Write(config.settings(), "[FirstPage]\nFirstPage=" + c.stored + "\n");
    Restart();
    EXPECT_EQ(browser.navigations(), std::vector<std::string>{c.opened});
    // Drops the navigation made at start-up, so the next check sees only what OnHome opens; both
    // must agree on the start page.
    browser.calls.clear();
    window->OnHome();
    EXPECT_EQ(browser.navigations(), std::vector<std::string>{c.opened});
  }
}

TEST_F(MainWindowTest, HistoryFileLoadedAndSavedBack) {
  // One file with LF and CRLF line ends, an empty line and a last line without an end. The empty
  // line counts as an entry of its own, and the save writes CRLF after every entry, the last
  // included.
  config.Write(config.history(), std::string("a\nb\r\n\r\nd"));
  Start();
  EXPECT_EQ(window->address_list(), (std::vector<std::string>{"a", "b", "", "d"}));
  EXPECT_EQ(window->address_box().get_entry_text(), "");
  window->SaveOnClose();
  EXPECT_EQ(TempConfig::Read(config.history()), "a\r\nb\r\n\r\nd\r\n");
}

// Lists kept on other systems: each entry is shown as UTF-8 (GBK converted,
// other bytes as U+FFFD) and written back with its own bytes unless changed.
TEST_F(MainWindowTest, AddressListInAnyEncodingShownAsUtf8AndWrittenBackAsRead) {
  // The same address as the first line of the file, but in GBK bytes. The two rows look alike in
  // the box, yet the file has to keep both spellings.
  const std::string gbk = "http://\xC0\xFD\xD7\xD3.com/\xD6\xD0\xCE\xC4";
  // The literal is split before the "a" because a hex escape takes every hex digit that follows:
  // \xFE and a directly after it would be read as one number. The same goes for the split in
  // `shown`.
  const std::string bytes = "http://例子.com/中文\r\n" + gbk +
                            "\r\nhttp://x/\xFF\xFE"
                            "a\r\n";
  const std::vector<std::string> shown = {"http://例子.com/中文", "http://例子.com/中文",
                                          "http://x/\xEF\xBF\xBD\xEF\xBF\xBD"
                                          "a"};
  config.Write(config.history(), bytes);
  Start();
  std::vector<std::string> in_box;
  for (auto row : window->address_box().get_model()->children()) {
    Glib::ustring text;
    row.get_value(0, text);
    // Reads the rows as the list holds them; text that is not valid UTF-8 must not reach GTK,
    // whatever bytes the file had.
    EXPECT_TRUE(text.validate()) << text.raw();
    in_box.push_back(text.raw());
  }
  EXPECT_EQ(in_box, shown);

  // Chosen from the list and opened: the list stays as it was, bytes and all.
  window->address_box().set_active(1);
  EXPECT_EQ(window->address_box().get_entry_text(), shown[1]);
  // The text is already in the list, so nothing is added. The row chosen is the GBK one, and the
  // browser gets its UTF-8 form while the save below still writes the original bytes.
  window->OnGo();
  EXPECT_EQ(browser.navigations().back(), shown[1]);
  window->SaveOnClose();
  EXPECT_EQ(TempConfig::Read(config.history()), bytes);

  // A new address goes on top; the others keep their bytes.
  window->address_box().get_entry()->set_text("http://new/");
  window->OnGo();
  window->SaveOnClose();
  EXPECT_EQ(TempConfig::Read(config.history()), "http://new/\r\n" + bytes);
}

// However long the list, it drops down and its last entry can be chosen.
TEST_F(MainWindowTest, LongAddressListDropsDown) {
  std::string bytes;
  for (int i = 0; i < 100000; ++i) bytes += "http://host" + std::to_string(i) + "/\r\n";
  config.Write(config.history(), bytes);
  Start();
  // An ASSERT, since the last row is chosen by its number below: 100000 entries make 99999 the
  // last.
  ASSERT_EQ(window->address_list().size(), 100000u);
  ASSERT_TRUE(testing::ShowAndWaitDrawn(*window));
  window->address_box().popup();
  // The popup shows from the main loop, not within popup() itself, so its state is waited for here
  // and again after popdown().
  EXPECT_TRUE(testing::RunUntil([&] { return window->address_box().popup_shown(); }));

  // Choosing a row puts its text in the box and closes the list.
  window->address_box().set_active(99999);
  EXPECT_EQ(window->address_box().get_entry_text(), "http://host99999/");
  window->address_box().popdown();
  EXPECT_TRUE(testing::RunUntil([&] { return !window->address_box().popup_shown(); }));
}

// A click of the pointer's first button on the middle of `widget`, as a user's
// hand makes it; returns once the events it caused have been handled.
void ClickWithPointer(Gtk::Widget& widget) {
  // A failed ASSERT leaves only this function and not the test that called it. The callers
  // therefore count the presses that arrive and stop on their own if a click went astray.
  ASSERT_TRUE(testing::ClickPointerOn(widget.gobj()));
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// The arrow is pressed only while the list shows: with no entries a click shows
// nothing and leaves it up, and the first click once there is one opens the list.
TEST_F(MainWindowTest, AddressArrowIsNeverLeftPressed) {
  Start();
  window->show();
  Gtk::ToggleButton& arrow = window->address_box().arrow_button();
  // Clicked where it stays: in the window laid out at its final size.
  ASSERT_TRUE(
      testing::RunUntil([&] { return testing::LaidOutMaximised(*window) && arrow.get_mapped(); }));
  int presses = 0;
  // Connected to run before the button's own handler (the last argument is `after`), and returning
  // false passes the event on, so counting does not change what the click does.
  arrow.signal_button_press_event().connect(
      [&](GdkEventButton* event) {
        // Two quick clicks give a second plain press and then a separate double click event as
        // well. Counting that one too would make the second click look like two presses.
        if (event->type == GDK_BUTTON_PRESS) ++presses;  // not the double click's
        return false;
      },
      false);
  // Two rounds, because a toggle button that the first click left pressed would be released by the
  // second; checking after each click catches that.
  for (int i = 1; i <= 2; ++i) {
    ClickWithPointer(arrow);
    ASSERT_EQ(presses, i) << "the click did not reach the arrow";
    EXPECT_FALSE(arrow.get_active()) << "click " << i;
    EXPECT_FALSE(window->address_box().popup_shown()) << "click " << i;
  }

  // Opening an address puts the first entry into the list, so from here on the arrow has something
  // to show. The next click is the third press in all.
  window->address_box().get_entry()->set_text("file:///a.html");
  window->OnGo();
  ClickWithPointer(arrow);
  ASSERT_EQ(presses, 3) << "the click did not reach the arrow";
  EXPECT_TRUE(window->address_box().popup_shown());
  EXPECT_TRUE(arrow.get_active());
  window->address_box().popdown();
  EXPECT_TRUE(testing::RunUntil([&] { return !window->address_box().popup_shown(); }));
  EXPECT_FALSE(arrow.get_active());
}

// Long entries show shortened in the list, which opens as with short ones;
// chosen, the whole entry goes into the box.
TEST_F(MainWindowTest, LongEntryIsShortenedOnlyInTheList) {
  // 8 << 20 is 8388608 characters, far more than a row could lay out in one piece.
  const std::string huge = "http://huge.test/" + std::string(8 << 20, 'x');
  const std::string chinese = "http://例子.test/" + std::string(300, 'y');
  const std::string longer = "http://longer.test/" + std::string(60000, 'z');
  config.Write(config.history(),
               "http://short.test/\r\n" + huge + "\r\n" + chinese + "\r\n" + longer + "\r\n");
  Start();
  window->show();
  ASSERT_TRUE(testing::RunUntil([&] { return window->get_mapped(); }));
  window->address_box().popup();
  EXPECT_TRUE(testing::RunUntil([&] { return window->address_box().popup_shown(); }));
  EXPECT_EQ(window->address_box().shown_text(0), "http://short.test/");
  // The list shows 200 characters and an ellipsis. For this plain ASCII address that is 200 bytes.
  // In the next check the two Chinese characters take 3 bytes each in UTF-8, so 200 characters are
  // 198 + 6 = 204 bytes, which is why substr takes 204 there.
  EXPECT_EQ(window->address_box().shown_text(1), huge.substr(0, 200) + "…");
  // Characters, not bytes: "例子" is two of them.
  EXPECT_EQ(window->address_box().shown_text(2), chinese.substr(0, 204) + "…");

  window->address_box().set_active(3);
  window->address_box().popdown();
  // The row is shortened for display only: the box gets the full 60019 characters.
  EXPECT_EQ(window->address_box().get_entry_text(), longer);
  EXPECT_TRUE(testing::RunUntil([&] { return !window->address_box().popup_shown(); }));
}

// An address with line breaks is opened, remembered and stored without them,
// so it comes back as one entry.
TEST_F(MainWindowTest, LineBreaksInAnAddressAreDropped) {
  Start();
  browser.calls.clear();
  // Has the three forms a break can take: CRLF, a lone LF, and a CR at the very end.
  window->address_box().get_entry()->set_text("http://a.test/one\r\ntwo\nthree\r");
  window->OnGo();
  const std::string joined = "http://a.test/onetwothree";
  EXPECT_EQ(browser.navigations(), std::vector<std::string>{joined});
  EXPECT_EQ(window->address_box().get_entry_text(), joined);
  window->OnGo();  // the same address again: no second entry
  EXPECT_EQ(window->address_list(), std::vector<std::string>{joined});
  // The file holds one entry per line, so a break left in the address would come back after the
  // restart as several entries.
  window->SaveOnClose();
  Restart();
  EXPECT_EQ(window->address_list(), std::vector<std::string>{joined});
}

// Anything but a regular file where the address list belongs: the list is empty,
// start-up completes, and one message over the shown window says why; a close
// says what is wrong there too, and leaves it in place.
TEST_F(MainWindowTest, HistoryThatIsNotAFileGivesAnEmptyListAndAFullStart) {
  const std::string history = config.history();
  int listener = -1;
  // `make` puts the odd object at the history path, and `still_there` checks after the failed
  // close that the save has not replaced it. The device case is a link to /dev/null, and
  // is_character_file follows the link.
  const struct {
    const char* name;
    std::function<void()> make;
    std::function<bool()> still_there;
  } cases[] = {
      {"folder", [&] { std::filesystem::create_directory(history); },
       [&] { return std::filesystem::is_directory(history); }},
      {"pipe", [&] { ASSERT_EQ(mkfifo(history.c_str(), 0600), 0); },
       [&] { return std::filesystem::is_fifo(history); }},
      {"device", [&] { std::filesystem::create_symlink("/dev/null", history); },
       [&] { return std::filesystem::is_character_file(history); }},
      {"socket",
       [&] {
         // A socket's entry in the file system is made by bind, so nothing has to listen on it.
         // The descriptor is kept in `listener` and closed after the loop.
         listener = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // sun_path is a short fixed array, and strcpy also writes the closing zero; "less than"
         // leaves the room for it.
         ASSERT_LT(history.size(), sizeof address.sun_path);
         std::strcpy(address.sun_path, history.c_str());
         ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
       },
       [&] { return std::filesystem::is_socket(history); }},
  };
  const std::string reason = "不是普通文件（可能是设备、管道或文件夹）";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Row 1 is 1024 and not the default 1400, so the width checks below prove that start-up went
    // on past the unreadable list to the step that restores the width.
    config.Write(config.settings(), "[ScreenWidth]\nDefault=1\n");
    // Clears away what the previous case left, since mkfifo, bind and the making of a link fail on
    // a path that exists. For the link it removes the link itself and not /dev/null.
    std::filesystem::remove_all(history);
    c.make();
    dialogs.messages.clear();
    dialogs.error_reports.clear();
    Restart();
    EXPECT_TRUE(dialogs.error_reports.empty()) << dialogs.error_reports.front();
    EXPECT_EQ(browser.navigations(), std::vector<std::string>{kProductPageAddress});
    EXPECT_TRUE(window->address_list().empty());
    EXPECT_EQ(window->width_list().get_active_text(), "1024");
    EXPECT_EQ(window->screen_width(), 1024);
    EXPECT_EQ(window->status_text(), WidthStatusText("1024"));
    EXPECT_TRUE(dialogs.messages.empty()) << "told before the window shows";

    window->show();
    // The message comes only once the window shows and the main loop runs; the check above found
    // none after the start alone.
    ASSERT_TRUE(testing::RunUntil([&] { return !dialogs.messages.empty(); }));
    EXPECT_TRUE(testing::RunUntil([&] { return testing::ShownMaximised(*window); }));
    EXPECT_TRUE(testing::RunUntilIdle());  // a second message would be out by now
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text,
              "地址列表是空的：保存它的“" + history + "”" + reason + "，无法读取。");
    EXPECT_EQ(dialogs.messages[0].owner, window.get());

    // Every GDK event structure begins with the same fields, so this short one can be passed as a
    // GdkEvent for a close request. The handler runs within event(), and its outcome can be read
    // right after.
    GdkEventAny close{};
    close.type = GDK_DELETE;
    window->event(reinterpret_cast<GdkEvent*>(&close));
    ASSERT_EQ(dialogs.error_reports.size(), 1u);
    EXPECT_EQ(dialogs.error_reports[0], "Cannot create file \"" + history + "\". " + reason + ".");
    EXPECT_TRUE(window->get_visible());
    EXPECT_TRUE(c.still_there());
    // The refused close left the window up; it is taken down here before the next case restarts.
    window->hide();
  }
  if (listener >= 0) close(listener);
}

// The real message boxes, the one about the list at start-up among them, have
// the program's title as their caption, for a screen reader too.
TEST_F(MainWindowTest, MessageBoxesAreCaptionedWithTheProgramsTitle) {
  std::vector<std::pair<std::string, std::string>> captions;  // title, accessible name
  // Plays the user for the real boxes: run from a timer, it notes the caption of each message box
  // that is showing and then cancels it. Visible message dialogs alone count, so the main window
  // is passed over.
  const auto answer = [&captions] {
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* item = toplevels; item; item = item->next) {
      if (!GTK_IS_MESSAGE_DIALOG(item->data) || !gtk_widget_get_visible(GTK_WIDGET(item->data))) {
        continue;
      }
      // The title may be null, and a std::string must not be built from a null pointer.
      const char* title = gtk_window_get_title(GTK_WINDOW(item->data));
      captions.emplace_back(title ? title : "",
                            atk_object_get_name(gtk_widget_get_accessible(GTK_WIDGET(item->data))));
      // Without an answer the waits further down would never see their box closed.
      gtk_dialog_response(GTK_DIALOG(item->data), GTK_RESPONSE_CANCEL);
    }
    // The list is the caller's to free; the windows in it are not.
    g_list_free(toplevels);
    // True keeps the timer going, since three boxes come one after the other.
    return true;
  };
  sigc::connection watch = Glib::signal_timeout().connect(answer, 50);
  // Takes the scripted dialogs away so that real boxes open; they are put back below, before the
  // fixture ends.
  SetAppDialogs(nullptr);
  // A folder where the list file belongs brings up the start-up message, the first of the three
  // boxes. The other two are the error report and the question.
  std::filesystem::create_directories(config.history());
  Start();
  window->show();
  EXPECT_TRUE(testing::RunUntil([&] { return captions.size() == 1; }));
  testing::RunUntilDone(AppDialogs().ShowErrorReport("report"));
  testing::RunUntilDone(AppDialogs().Ask(window.get(), "question", "yes", "no", nullptr));
  SetAppDialogs(&dialogs);
  watch.disconnect();
  const std::pair<std::string, std::string> program{"Vidrelle", "Vidrelle"};
  EXPECT_EQ(captions, (std::vector<std::pair<std::string, std::string>>(3, program)));
  window->hide();
}

// A regular file that cannot be read stops start-up after the navigation.
TEST_F(MainWindowTest, UnreadableHistoryStopsStartUpAfterNavigation) {
  if (geteuid() == 0) GTEST_SKIP() << "root may read any file";
  config.Write(config.history(), "file:///a.html\r\n");
  // With no permission bits the file is still a regular one, so this is the case that stops
  // start-up and not the one that goes on with an empty list.
  ASSERT_EQ(chmod(config.history().c_str(), 0), 0);
  config.Write(config.settings(), "[ScreenWidth]\nDefault=1\n");
  Start();
  ASSERT_EQ(dialogs.error_reports.size(), 1u);
  EXPECT_EQ(dialogs.error_reports[0],
            "Cannot open file \"" + config.history() + "\". 没有访问权限.");
  EXPECT_EQ(browser.navigations().size(), 1u);
  // Row 1 in the settings would give 1024. The width is still 725 and the status line empty
  // because start-up stopped before it got to restoring them; the one navigation shows that this
  // came earlier.
  EXPECT_EQ(window->screen_width(), 725);
  EXPECT_FALSE(testing::ShownMaximised(*window));
  EXPECT_EQ(window->status_text(), "");
}

TEST_F(MainWindowTest, FailedCloseKeepsWindowOpen) {
  Start();
  window->show();
  std::filesystem::create_directories(config.history());  // cannot be replaced
  GdkEventAny event{};
  event.type = GDK_DELETE;
  window->event(reinterpret_cast<GdkEvent*>(&event));
  ASSERT_EQ(dialogs.error_reports.size(), 1u);
  // rfind with position 0 can match at the start only, so this tests the beginning of the report
  // and leaves the system's reason open.
  EXPECT_EQ(dialogs.error_reports[0].rfind("Cannot create file \"" + config.history() + "\". ", 0),
            0u)
      << dialogs.error_reports[0];
  EXPECT_TRUE(window->get_visible());
  // Fixed: the next attempt saves and closes.
  std::filesystem::remove(config.history());
  // The same event again: the failed attempt must leave nothing behind that would stop a later
  // one, and no second report may appear.
  window->event(reinterpret_cast<GdkEvent*>(&event));
  EXPECT_FALSE(window->get_visible());
  EXPECT_EQ(dialogs.error_reports.size(), 1u);
}

// A settings folder that cannot be made: start-up takes the defaults, a close
// reports the folder's reason and writes nowhere else, the next close request
// in a row closes; after other input a close saves again, into the folder once
// it can be made.
TEST_F(MainWindowTest, SettingsFolderThatCannotBeMade) {
  // With a plain file at the folder's path the folder cannot be made, and no path below it can be
  // opened.
  testing::TempFolder::WriteFile(config.folder(), "a file where the folder belongs");
  Start();
  EXPECT_TRUE(dialogs.error_reports.empty());
  EXPECT_EQ(browser.navigations(), std::vector<std::string>{kProductPageAddress});
  EXPECT_EQ(window->status_text(), WidthStatusText("1400"));
  EXPECT_EQ(window->window_state(), MainWindow::WindowState::Maximized);
  // Gives the list an entry, so that the save at the end has something to prove it wrote.
  window->address_box().get_entry()->set_text("file:///kept.html");
  window->OnGo();

  window->show();
  GdkEventAny close{};
  close.type = GDK_DELETE;
  window->event(reinterpret_cast<GdkEvent*>(&close));
  ASSERT_EQ(dialogs.error_reports.size(), 1u);
  EXPECT_EQ(dialogs.error_reports[0], "Cannot create file \"" + config.folder() +
                                          "/LatiscopeURL.txt\". 路径中有一部分不是文件夹.");
  EXPECT_TRUE(window->get_visible());
  // The second close request directly after a failed one gives up on saving: the window goes, and
  // the count of reports stays at one. Otherwise a user with a broken folder could not leave the
  // program.
  window->event(reinterpret_cast<GdkEvent*>(&close));
  EXPECT_FALSE(window->get_visible());
  EXPECT_EQ(dialogs.error_reports.size(), 1u);

  // After a key press the close tries again, and saves once the folder can be made.
  window->show();
  // Shift types nothing, but as input it ends the row of close requests, so the next close saves
  // again. The window is put in without a reference of its own because this event lives on the
  // stack and is never passed to gdk_event_free, which would release one.
  GdkEventKey key{};
  key.type = GDK_KEY_PRESS;
  key.window = window->get_window()->gobj();
  key.keyval = GDK_KEY_Shift_L;
  window->event(reinterpret_cast<GdkEvent*>(&key));
  // Removes the file that blocked the path; the save has to make the folder itself.
  std::filesystem::remove(config.folder());
  window->event(reinterpret_cast<GdkEvent*>(&close));
  EXPECT_FALSE(window->get_visible());
  EXPECT_EQ(dialogs.error_reports.size(), 1u);
  EXPECT_EQ(TempConfig::Read(config.history()), "file:///kept.html\r\n");
  EXPECT_EQ(IniFile(config.settings()).ReadString("ScreenWidth", "Default", "none"), "0");
}

TEST_F(MainWindowTest, ControlsInOrderWithCaptionsAndTooltips) {
  Start();
  // The indexes skip 2, 4, 6 and 8, which hold separators and are checked after this loop. Forward
  // and back are insensitive since nothing has been visited yet.
  const struct {
    int index;
    std::string caption;
    std::string tooltip;
    bool enabled;
  } buttons[] = {{0, "前进", "前进", false},      {1, "后退", "后退", false},
                 {3, "起始", "浏览起始页", true}, {5, "刷新", "刷新当前页", true},
                 {7, "图效", "保存为图片", true}, {9, "关于", "打开产品主页", true}};
  for (const auto& b : buttons) {
    // The cast gives null for an item of another kind, and the ASSERT stops the test before the
    // pointer is used.
    auto* item = dynamic_cast<Gtk::ToolButton*>(window->tool_bar().get_nth_item(b.index));
    ASSERT_NE(item, nullptr) << b.index;
    EXPECT_EQ(item->get_label(), b.caption);
    // GTK sets a tool item's tooltip on the item's child, so it is read from there.
    EXPECT_EQ(item->get_child()->get_tooltip_text(), b.tooltip);
    EXPECT_EQ(item->get_sensitive(), b.enabled);
    EXPECT_EQ(item->get_accessible()->get_name(), b.caption);
  }
  for (int separator : {2, 4, 6, 8}) {
    EXPECT_NE(dynamic_cast<Gtk::SeparatorToolItem*>(window->tool_bar().get_nth_item(separator)),
              nullptr);
  }
  std::vector<std::string> entries;
  auto model = window->width_list().get_model();
  for (auto row : model->children()) {
    Glib::ustring text;
    row.get_value(0, text);
    entries.push_back(text);
  }
  EXPECT_EQ(entries, kWidthPresets);
  EXPECT_EQ(window->set_start_page_item().get_label(), "将当前页设置为起始页");
  EXPECT_EQ(window->centre_line().text(), "屏幕  |  中线");
  // As the window's default widget, this button is what Return in the address box presses;
  // ReturnInTheAddressBoxRunsGo relies on it.
  EXPECT_TRUE(window->go_button().has_default());
}

TEST_F(MainWindowTest, BrowserFollowsTheSimulatedScreen) {
  Start();
  window->show();
  for (int index : {1, 3}) {
    window->width_list().set_active(index);
    const int width = window->screen_width();
    // Sizes change only when the main loop lays the window out, so the test waits for them. For
    // 1024 the frame must be 1024 wide, the browser 1016 and the centre line's bar 1020; for 640
    // they are 640, 632 and 636.
    ASSERT_TRUE(testing::RunUntil([&] {
      return window->screen_frame().get_allocated_width() == width &&
             widget.get_allocated_width() == width - 8;
    })) << "box "
        << window->screen_frame().get_allocated_width() << " browser "
        << widget.get_allocated_width() << " for " << width;
    // The bar of the centre line sits over the middle of the box.
    EXPECT_EQ(window->centre_line().get_allocated_width(), width - 4);
  }
}

// ---- Width handler -------------------------------------------------------

TEST_F(MainWindowTest, EveryPresetSetsWidthStateAndStatus) {
  Start();
  // Rows 0 to 6 have fixed widths; row 7, the custom entry, opens a dialog and has tests of its
  // own.
  for (int index = 0; index < 7; ++index) {
    const std::string text = kWidthPresets[index];
    SCOPED_TRACE(text);
    window->width_list().set_active(index == 0 ? 0 : index);
    // Setting the row that is active already emits no change signal, so the handler would not run
    // for row 0 by itself.
    if (index == 0) window->OnWidthChosen();  // already selected: run it directly
    EXPECT_EQ(window->screen_width(), std::stoi(text));
    EXPECT_EQ(window->status_text(), WidthStatusText(text));
    EXPECT_TRUE(testing::ShownMaximised(*window));
    EXPECT_EQ(window->window_state(), MainWindow::WindowState::Maximized);
  }
}

TEST_F(MainWindowTest, CustomWidthOutcomes) {
  // Two kinds of refusal: a number outside 20 to 2000 gets the range message, and text that does
  // not read as an integer gets the report. 2147483647 is the largest 32-bit integer, so it still
  // reads as a number and fails on the range; 12345678901 does not fit and fails as text.
  const struct {
    std::string typed;
    int width;            // 0: unchanged
    std::string message;  // range message
    std::string report;   // default exception report
  } cases[] = {
      {"20", 20, "", ""},
      {"2000", 2000, "", ""},
      {"0800", 800, "", ""},
      {"19", 0, "请输入恰当的屏幕宽度（像素）！", ""},
      {"2001", 0, "请输入恰当的屏幕宽度（像素）！", ""},
      {"2147483647", 0, "请输入恰当的屏幕宽度（像素）！", ""},
      {"", 0, "", "'' is not a valid integer value."},
      {"12345678901", 0, "", "'12345678901' is not a valid integer value."},
      {"abc", 0, "", "'abc' is not a valid integer value."},  // pasted letters
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("typed '" + c.typed + "'");
    Restart();
    dialogs.messages.clear();
    dialogs.error_reports.clear();
    // Queued before the row is chosen, because the dialog opens and is answered within set_active.
    // set_text does not pass through the key filter, so letters and overlong numbers get in as a
    // paste would bring them.
    dialogs.modal_script.push_back([&](ModalWindow&) {
      width_dialog->width_field().set_text(c.typed);
      return Ready(ModalWindow::kAccepted);
    });
    window->width_list().set_active(7);
    EXPECT_EQ(window->width_list().get_active_text(), "自定义");
    if (c.width != 0) {
      EXPECT_EQ(window->screen_width(), c.width);
      // The status line repeats the text as typed, leading zero included: "0800" sets a width of
      // 800 but is shown as 0800.
      EXPECT_EQ(window->status_text(), WidthStatusText(c.typed));
      EXPECT_TRUE(testing::ShownMaximised(*window));
    } else {
      // A refused entry leaves width and status as they were, although the list goes on showing
      // the custom entry.
      EXPECT_EQ(window->screen_width(), 1400);
      EXPECT_EQ(window->status_text(), WidthStatusText("1400"));
      EXPECT_TRUE(testing::ShownMaximised(*window));
    }
    if (c.message.empty()) {
      EXPECT_TRUE(dialogs.messages.empty());
    } else {
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_EQ(dialogs.messages[0].text, c.message);
      EXPECT_EQ(dialogs.messages[0].owner, window.get());
    }
    if (c.report.empty()) {
      EXPECT_TRUE(dialogs.error_reports.empty());
    } else {
      ASSERT_EQ(dialogs.error_reports.size(), 1u);
      EXPECT_EQ(dialogs.error_reports[0], c.report);
    }
  }
}

// Chooses entry `index` from the width list's own popup menu, as a user does.
void ChooseFromPopup(Gtk::ComboBox& list, int index) {
  // Goes through the menu because set_active says nothing when the row is the current one, and
  // choosing the same entry again is just what the test needs.
  list.popup();
  ASSERT_TRUE(testing::RunUntil([&] { return bool(list.property_popup_shown()); }));
  AtkObject* popup = gtk_combo_box_get_popup_accessible(list.gobj());
  GtkWidget* menu = gtk_accessible_get_widget(GTK_ACCESSIBLE(popup));
  // A combo box can also drop down as a list in a window; the steps below work on a menu only.
  ASSERT_TRUE(GTK_IS_MENU(menu));
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  GtkWidget* item = GTK_WIDGET(g_list_nth_data(items, guint(index)));
  // Frees the list but not the items, which the menu owns, so `item` stays valid. An index past
  // the end gives null and is caught next.
  g_list_free(items);
  ASSERT_NE(item, nullptr);
  gtk_menu_shell_select_item(GTK_MENU_SHELL(menu), item);
  // TRUE closes the menu after the item is activated, which the wait below counts on.
  gtk_menu_shell_activate_item(GTK_MENU_SHELL(menu), item, TRUE);
  ASSERT_TRUE(testing::RunUntil([&] { return !list.property_popup_shown(); }));
}

// Each choice of the custom entry opens its dialog, also when it is shown
// already; choosing the shown preset again changes nothing.
TEST_F(MainWindowTest, ChoosingCustomAgainOpensTheDialog) {
  Start();
  ASSERT_TRUE(testing::ShowAndWaitDrawn(*window));
  // `dialogs_shown` is the running total, so it stays at 3 for the two preset steps. An empty
  // `typed` means that no dialog is expected and no answer is queued.
  const struct {
    int index;
    std::string typed;  // answered in the dialog with OK
    int width;
    int dialogs_shown;
  } steps[] = {{7, "300", 300, 1},
               {7, "500", 500, 2},
               {7, "0900", 900, 3},
               {1, "", 1024, 3},
               {1, "", 1024, 3}};
  for (const auto& step : steps) {
    SCOPED_TRACE(::testing::Message() << "entry " << step.index << " " << step.typed);
    if (!step.typed.empty()) {
      dialogs.modal_script.push_back([&](ModalWindow&) {
        width_dialog->width_field().set_text(step.typed);
        return Ready(ModalWindow::kAccepted);
      });
    }
    ChooseFromPopup(window->width_list(), step.index);
    EXPECT_EQ(window->width_list().get_active_row_number(), step.index);
    EXPECT_EQ(dialogs.modal_shows, step.dialogs_shown);
    EXPECT_EQ(window->screen_width(), step.width);
    EXPECT_EQ(window->status_text(), WidthStatusText(step.typed.empty() ? "1024" : step.typed));
  }
}

TEST_F(MainWindowTest, CustomCancelChangesNothingAndIndexSevenIsNotRestored) {
  // Starts at 1024 so that the final 1400 can only come from the fallback, and not from a width
  // that was kept.
  config.Write(config.settings(), "[ScreenWidth]\nDefault=1\n");
  Start();
  dialogs.modal_script.push_back([](ModalWindow&) { return Ready(ModalWindow::kCancelled); });
  window->width_list().set_active(7);
  EXPECT_EQ(dialogs.modal_shows, 1);
  EXPECT_EQ(window->width_list().get_active_text(), "自定义");
  EXPECT_EQ(window->screen_width(), 1024);
  EXPECT_EQ(window->status_text(), WidthStatusText("1024"));
  EXPECT_TRUE(testing::ShownMaximised(*window));
  window->SaveOnClose();
  // The row is saved even though the dialog was cancelled. -5 would mean that the key is missing.
  EXPECT_EQ(IniFile(config.settings()).ReadInteger("ScreenWidth", "Default", -5), 7);
  Restart();
  EXPECT_EQ(window->width_list().get_active_text(), "1400");
}

TEST(WidthDialogKeyFilter, OnlyDigitsAndBackspacePass) {
  // The filter changes the key in place, and 0 means it is dropped. 8 is Backspace, 13 Return, 27
  // Escape and 0x16 what Ctrl+V types. The full-width 5 is a digit in Unicode but not one of 0 to
  // 9, so it is refused.
  const struct {
    char32_t typed;
    char32_t passed;
  } cases[] = {{U'0', U'0'}, {U'5', U'5'}, {U'9', U'9'}, {8, 8},    {U'a', 0},
               {U'-', 0},    {U' ', 0},    {13, 0},      {27, 0},   {0x16, 0},
               {U'$', 0},    {U'x', 0},    {U'５', 0},   {U'中', 0}};
  for (const auto& c : cases) {
    char32_t key = c.typed;
    CustomWidthDialog::FilterWidthKey(key);
    // Printed as a number, since several of the cases are control characters.
    EXPECT_EQ(key, c.passed) << uint32_t(c.typed);
  }
}

// A real key press delivered to a widget of a shown window.
void PressKey(Gtk::Widget& widget, guint keyval, guint state = 0) {
  GdkEvent* event = gdk_event_new(GDK_KEY_PRESS);
  // gdk_event_free releases the event's window, so the event needs a reference of its own. The
  // widget's toplevel must have been shown before, or there is no window to take.
  event->key.window = GDK_WINDOW(g_object_ref(widget.get_toplevel()->get_window()->gobj()));
  event->key.keyval = keyval;
  event->key.state = state;
  event->key.send_event = TRUE;
  event->key.time = GDK_CURRENT_TIME;
  GdkKeymapKey* keys = nullptr;
  gint n = 0;
  // GTK looks up key bindings such as Home or Delete by the hardware code, so the value alone
  // would not make editing keys work. The first key that gives the value is taken; if the layout
  // has none, the code stays 0.
  if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(gdk_display_get_default()),
                                        keyval, &keys, &n) &&
      n > 0) {
    event->key.hardware_keycode = keys[0].keycode;
  }
  g_free(keys);
  // GTK warns about an input event that has no device.
  gdk_event_set_device(
      event, gdk_seat_get_keyboard(gdk_display_get_default_seat(gdk_display_get_default())));
  // Delivered to the widget directly, so the window's own handling of keys such as Return and
  // Escape is passed over.
  widget.event(event);
  gdk_event_free(event);
}

TEST_F(MainWindowTest, WidthDialogTypingShowingAndClosing) {
  Start();
  ASSERT_TRUE(testing::ShowAndWaitDrawn(*window));
  // Real key presses into the field: letters and Return are dropped.
  auto type = [&](guint keyval, guint state = 0) {
    PressKey(width_dialog->width_field(), keyval, state);
  };
  int first_x = -1, first_y = -1;
  // Queued before ShowModal, because that call is waited on until the dialog closes: the idle
  // callback runs inside the wait, types, and presses OK to end it.
  Glib::signal_idle().connect_once([&] {
    width_dialog->get_position(first_x, first_y);
    EXPECT_TRUE(width_dialog->width_field().has_focus());
    // Traced: 1, then a is dropped, 2 gives 12, minus is dropped, 3 gives 123, Backspace takes the
    // 3 away, and 0 gives 120. Return and Escape change nothing.
    for (guint key : {GDK_KEY_1, GDK_KEY_a, GDK_KEY_2, GDK_KEY_minus, GDK_KEY_3, GDK_KEY_BackSpace,
                      GDK_KEY_0, GDK_KEY_Return, GDK_KEY_Escape}) {
      type(key);
    }
    // A paste by keyboard is dropped as well, so whatever the clipboard holds does not matter
    // here.
    type(GDK_KEY_v, GDK_CONTROL_MASK);
    EXPECT_EQ(width_dialog->width_field().get_text(), "120");
    // Given to the field itself, Return and Escape are filtered out like letters.
    EXPECT_TRUE(width_dialog->get_visible());
    width_dialog->ok_button().clicked();
  });
  EXPECT_EQ(testing::RunUntilDone(width_dialog->ShowModal()), ModalWindow::kAccepted);
  EXPECT_FALSE(width_dialog->get_visible());
  EXPECT_GE(first_x, 0);
  EXPECT_GE(first_y, 0);

  // The second showing keeps the text; the close box is Cancel.
  Glib::signal_idle().connect_once([&] {
    EXPECT_EQ(width_dialog->width_field().get_text(), "120");
    // What the window manager sends when the close box is clicked; ShowModal must then end as
    // cancelled.
    GdkEventAny event{};
    event.type = GDK_DELETE;
    event.window = width_dialog->get_window()->gobj();
    width_dialog->event(reinterpret_cast<GdkEvent*>(&event));
  });
  EXPECT_EQ(testing::RunUntilDone(width_dialog->ShowModal()), ModalWindow::kCancelled);
}

// Editing keys work in the field as in any entry; only typed characters other
// than digits are dropped. Each case starts from "123" with the cursor at its end.
TEST_F(MainWindowTest, WidthDialogEditingKeysWork) {
  Start();
  ASSERT_TRUE(testing::ShowAndWaitDrawn(*width_dialog));
  // The fourth and sixth cases show where the cursor goes: Home and 7 give 7123, End and 0 give
  // 71230; two steps left from the end put the cursor behind the 1, so 4 gives 1423. The keypad's
  // Delete and arrows must work as the plain ones do, while its decimal point is dropped.
  const struct {
    std::vector<guint> keys;
    std::string text;
  } cases[] = {
      {{GDK_KEY_Home, GDK_KEY_Delete}, "23"},
      {{GDK_KEY_Left, GDK_KEY_Left, GDK_KEY_Delete}, "13"},
      {{GDK_KEY_Home, GDK_KEY_Right, GDK_KEY_KP_Delete}, "13"},
      {{GDK_KEY_Left, GDK_KEY_BackSpace}, "13"},
      {{GDK_KEY_Home, GDK_KEY_KP_7, GDK_KEY_End, GDK_KEY_KP_0}, "71230"},
      {{GDK_KEY_Left, GDK_KEY_KP_Left, GDK_KEY_4}, "1423"},
      {{GDK_KEY_KP_Home, GDK_KEY_a, GDK_KEY_space, GDK_KEY_period, GDK_KEY_KP_Decimal}, "123"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    width_dialog->width_field().grab_focus();
    width_dialog->width_field().set_text("123");
    width_dialog->width_field().set_position(-1);
    for (guint key : c.keys) PressKey(width_dialog->width_field(), key);
    EXPECT_EQ(width_dialog->width_field().get_text(), c.text);
  }
  width_dialog->hide();
}

// The custom width dialog is fixed in size and offers only close: the window
// manager's hints (Motif: flags, functions, decorations) say so.
TEST_F(MainWindowTest, WidthDialogOffersOnlyClose) {
  Start();
  ASSERT_TRUE(testing::ShowAndWaitDrawn(*width_dialog));
  EXPECT_FALSE(width_dialog->get_resizable());
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  const gboolean found = gdk_property_get(width_dialog->get_window()->gobj(),
                                          gdk_atom_intern("_MOTIF_WM_HINTS", FALSE), GDK_NONE, 0,
                                          20, FALSE, &type, &format, &length, &data);
  G_GNUC_END_IGNORE_DEPRECATIONS
  std::unique_ptr<guchar, decltype(&g_free)> owner(data, &g_free);
  // Hidden before the checks, since a failed ASSERT leaves the test and would keep the dialog up.
  width_dialog->hide();
  ASSERT_TRUE(found);
  ASSERT_EQ(format, 32);
  // Data of format 32 is handed over as an array of long whatever the size of a long, so three
  // fields are 24 bytes where a long has 8.
  ASSERT_GE(length, int(3 * sizeof(long)));
  const long* hints = reinterpret_cast<const long*>(data);
  enum { kFunctions = 1, kDecorations = 2 };
  enum { kResize = 2, kMove = 4, kMinimize = 8, kMaximize = 16, kClose = 32 };
  enum { kAll = 1, kResizeHandle = 4, kMinimizeBox = 32, kMaximizeBox = 64 };
  // The first field says which of the others count; without both bits the window manager would
  // ignore the values checked next.
  EXPECT_EQ(hints[0] & (kFunctions | kDecorations), kFunctions | kDecorations);
  // An exact match, 4 + 32 = 36. With the "all" bit set as well, the list would mean the functions
  // to leave out.
  EXPECT_EQ(hints[1], kMove | kClose);
  // The "all" bit turns this list round too, so it must be clear for the other bits to mean what
  // they say. Title and border are left open.
  EXPECT_EQ(hints[2] & (kAll | kResizeHandle | kMinimizeBox | kMaximizeBox), 0);
  (void)kResize, (void)kMinimize, (void)kMaximize;
}

// ---- Navigation ----------------------------------------------------------

TEST_F(MainWindowTest, BlankAddressIsRefused) {
  Start();
  window->show();
  // Tabs and control characters count as blank too, not just spaces.
  for (std::string text : std::vector<std::string>{"", "   ", "\t \t", "\x01 \x1f"}) {
    SCOPED_TRACE("'" + text + "'");
    browser.calls.clear();
    dialogs.messages.clear();
    window->address_box().get_entry()->set_text(text);
    // Moves the focus away first, so that the last check proves OnGo put it back into the address
    // box.
    window->go_button().grab_focus();
    window->OnGo();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "请输入浏览地址！");
    EXPECT_EQ(dialogs.messages[0].owner, window.get());
    EXPECT_TRUE(browser.calls.empty());
    EXPECT_TRUE(window->address_list().empty());
    EXPECT_EQ(window->get_focus(), window->address_box().get_entry());
  }
}

TEST_F(MainWindowTest, GoRememberesNewAddressesOnTopAndOpensThemAsTyped) {
  Start();
  browser.calls.clear();
  // The box must show the text exactly as typed after each call, whether or not an entry was
  // added.
  auto go = [&](const std::string& text) {
    window->address_box().get_entry()->set_text(text);
    window->OnGo();
    EXPECT_EQ(window->address_box().get_entry_text(), text);
  };
  go("file:///a.html");
  go("file:///a.html");   // same text: one entry, opened again
  go("FILE:///a.html");   // differs in case: new entry
  go(" file:///a.html");  // differs by a space: new entry, opened with it
  go("file:///b.html");
  go("file:///a.html");  // an older entry keeps its place
  EXPECT_EQ(browser.navigations(),
            (std::vector<std::string>{"file:///a.html", "file:///a.html", "FILE:///a.html",
                                      " file:///a.html", "file:///b.html", "file:///a.html"}));
  // Newest first. The last call opened the oldest entry again, which stays at the bottom instead
  // of moving up, and entries are compared byte for byte, so case and a leading blank make new
  // ones.
  const std::vector<std::string> expected = {"file:///b.html", " file:///a.html", "FILE:///a.html",
                                             "file:///a.html"};
  EXPECT_EQ(window->address_list(), expected);
  std::vector<std::string> shown;
  for (auto row : window->address_box().get_model()->children()) {
    Glib::ustring text;
    row.get_value(0, text);
    shown.push_back(text);
  }
  EXPECT_EQ(shown, expected);
  EXPECT_TRUE(dialogs.messages.empty());

  // Many addresses: none is dropped, newest first; the list survives a restart.
  for (int i = 0; i < 300; ++i) go("http://host" + std::to_string(i) + "/");
  ASSERT_EQ(window->address_list().size(), 304u);
  EXPECT_EQ(window->address_list().front(), "http://host299/");
  window->SaveOnClose();
  Restart();
  ASSERT_EQ(window->address_list().size(), 304u);
  EXPECT_EQ(window->address_list()[299], "http://host0/");
  EXPECT_EQ(window->address_list()[303], "file:///a.html");
}

TEST_F(MainWindowTest, ReturnInTheAddressBoxRunsGo) {
  Start();
  ASSERT_TRUE(testing::ShowAndWaitDrawn(*window));
  browser.calls.clear();
  window->address_box().get_entry()->set_text("file:///r.html");
  window->address_box().get_entry()->grab_focus();
  ASSERT_EQ(window->get_default_widget(), &window->go_button());
  window->address_box().get_entry()->activate();
  // The result is not looked at: if the time runs out, the check on the next line fails and shows
  // what was recorded.
  testing::RunUntil([&] { return !browser.calls.empty(); }, 3000);  // the button's press delay
  EXPECT_EQ(browser.navigations(), std::vector<std::string>{"file:///r.html"});
  EXPECT_EQ(window->address_list(), std::vector<std::string>{"file:///r.html"});
}

TEST_F(MainWindowTest, HistoryChangeEnablesBackAndForward) {
  Start();
  // Includes a state reported twice and both directions dropped at once, so the buttons must
  // follow each report and not merely add to the last.
  const browser::HistoryState steps[] = {{true, false}, {true, true},   {true, true},
                                         {false, true}, {false, false}, {false, true}};
  for (const auto& s : steps) {
    browser.ReportHistory(s);
    EXPECT_EQ(window->back_button().get_sensitive(), s.can_go_back)
        << s.can_go_back << " " << s.can_go_forward;
    EXPECT_EQ(window->forward_button().get_sensitive(), s.can_go_forward)
        << s.can_go_back << " " << s.can_go_forward;
  }
}

TEST_F(MainWindowTest, ToolbarButtonsMakeOneBrowserCallEach) {
  Start();
  const struct {
    Gtk::ToolButton* button;
    std::string call;
  } cases[] = {{&window->back_button(), "GoBack"},
               {&window->forward_button(), "GoForward"},
               {&window->refresh_button(), "Refresh"},
               {&window->home_button(), std::string("Navigate ") + kProductPageAddress},
               {&window->about_button(), std::string("Navigate ") + kProductPageAddress}};
  for (const auto& c : cases) {
    browser.calls.clear();
    // Back and Forward are insensitive after a start without any history; this gives them the
    // state in which a user could press them.
    c.button->set_sensitive(true);
    Click(*c.button);
    EXPECT_EQ(browser.calls, std::vector<std::string>{c.call});
  }
  EXPECT_TRUE(dialogs.messages.empty());
  // The home and about pages are opened without being remembered; the list takes addresses from
  // the address box.
  EXPECT_TRUE(window->address_list().empty());
}

TEST_F(MainWindowTest, SetStartPageStoresTheCurrentAddress) {
  Start();
  browser.location = "file:///tmp/start%20page.html";
  window->set_start_page_item().activate();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "起如页已设置为：file:///tmp/start%20page.html");
  // Read before any close: the choice is written at once. The address keeps its %20 as the browser
  // gave it.
  EXPECT_EQ(IniFile(config.settings()).ReadString("FirstPage", "FirstPage", ""),
            "file:///tmp/start%20page.html");
  browser.calls.clear();
  window->OnHome();  // taken at once
  EXPECT_EQ(browser.navigations(), std::vector<std::string>{"file:///tmp/start%20page.html"});
  Restart();
  EXPECT_EQ(browser.navigations(), std::vector<std::string>{"file:///tmp/start%20page.html"});

  // An empty address stores an empty value; the product page comes back.
  browser.location = "";
  dialogs.messages.clear();
  window->OnSetStartPage();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "起如页已设置为：");
  // "x" would mean that the key is missing: the empty value is really stored, and the next start
  // reads it as unset.
  EXPECT_EQ(IniFile(config.settings()).ReadString("FirstPage", "FirstPage", "x"), "");
  Restart();
  EXPECT_EQ(browser.navigations(), std::vector<std::string>{kProductPageAddress});
}

TEST_F(MainWindowTest, SetStartPageWriteFailureIsReportedWithoutConfirmation) {
  Start();
  browser.location = "file:///x.html";
  std::filesystem::remove_all(config.folder());
  {
    std::ofstream blocker(config.folder());  // a file where the folder was
  }
  window->set_start_page_item().activate();
  // The confirmation may come only after a write that worked.
  EXPECT_TRUE(dialogs.messages.empty());
  ASSERT_EQ(dialogs.error_reports.size(), 1u);
  EXPECT_EQ(dialogs.error_reports[0], "Unable to write to " + config.settings() + ".");
}

TEST_F(MainWindowTest, PictureDialogCancelAndRemembersLastChoice) {
  Start();
  dialogs.save_script.push_back([](std::string&, int&) { return false; });
  Click(window->picture_button());
  ASSERT_EQ(dialogs.save_dialog_inputs.size(), 1u);
  // Each record is the name and type the dialog was opened with, before the script changes them:
  // at first no name and the first type.
  EXPECT_EQ(dialogs.save_dialog_inputs[0], std::make_pair(std::string(), 1));

  const std::string target = config.folder() + "/page.bmp";
  dialogs.save_script.push_back([&](std::string& name, int& index) {
    name = target;
    index = 2;
    return true;
  });
  Click(window->picture_button());  // no document: nothing is written
  EXPECT_NE(access(target.c_str(), F_OK), 0);
  dialogs.save_script.push_back([](std::string& name, int& index) {
    name = "/elsewhere.jpg";
    index = 1;
    return false;  // cancelled: the choice stays
  });
  Click(window->picture_button());
  Click(window->picture_button());
  // Record 2 is what the third opening was given, the choice accepted in the second, even though
  // nothing was written then. Record 3 comes after the cancelled opening, whose /elsewhere.jpg
  // must not have been kept.
  ASSERT_EQ(dialogs.save_dialog_inputs.size(), 4u);
  EXPECT_EQ(dialogs.save_dialog_inputs[2], std::make_pair(target, 2));
  EXPECT_EQ(dialogs.save_dialog_inputs[3], std::make_pair(target, 2));
  EXPECT_TRUE(dialogs.error_reports.empty());
}

TEST_F(MainWindowTest, PictureDialogOffersPngAsTheThirdEntry) {
  Start();
  const std::string target = config.folder() + "/page";
  dialogs.save_script.push_back([&](std::string& name, int& index) {
    name = target;
    index = 3;
    return true;
  });
  Click(window->picture_button());
  dialogs.save_script.push_back([](std::string&, int&) { return false; });
  Click(window->picture_button());
  ASSERT_EQ(dialogs.save_dialog_patterns.size(), 2u);
  for (const auto& patterns : dialogs.save_dialog_patterns) {
    EXPECT_EQ(patterns, (std::vector<std::string>{"*.bmp", "*.jpg", "*.png"}));
  }
  // The accepted name comes back just as it was chosen, without an extension added for the type.
  EXPECT_EQ(dialogs.save_dialog_inputs[1], std::make_pair(target, 3));
}

// While a save runs (its dialog, its capture, its message) every control that
// starts something is insensitive and every command refuses to start; Back
// and Forward then take the state the browser reported last, also meanwhile.
TEST_F(MainWindowTest, NothingStartsWhileASaveRuns) {
  Start();
  window->show();
  // Forward starts out sensitive, so finding it insensitive during the save shows that the save
  // did it.
  browser.ReportHistory({false, true});
  browser.calls.clear();
  window->address_box().get_entry()->set_text("file:///other.html");
  window->address_box().get_entry()->grab_focus();
  std::vector<std::string> sensitive_in_save;
  // The script runs while the save dialog counts as open, so all of it happens in the middle of a
  // save. The commands are called directly as well, because an insensitive control alone does not
  // stop a call to the handler.
  dialogs.save_script.push_back([&](std::string&, int&) {
    for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{
             &window->picture_button(), &window->go_button(), &window->address_box(),
             &window->refresh_button(), &window->home_button(), &window->about_button(),
             &window->width_list(), &window->back_button(), &window->forward_button(),
             &window->set_start_page_item()}) {
      // is_sensitive also takes the parents into account, so it does not matter whether the
      // control itself or a container around it was disabled.
      if (control->is_sensitive()) sensitive_in_save.push_back(control->get_name());
    }
    window->OnSavePicture();
    window->OnGo();
    window->OnBack();
    window->OnForward();
    window->OnRefresh();
    window->OnHome();
    window->OnAbout();
    window->OnSetStartPage();
    // Code can change the row of an insensitive list, so the window has to put it back: the checks
    // below expect row 0 and 1400 again.
    window->width_list().set_active(3);
    // Reports of the browser meanwhile take effect once the save has ended.
    browser.ReportHistory({true, true});
    browser.ReportHistory({true, false});
    return false;
  });
  Click(window->picture_button());
  EXPECT_EQ(sensitive_in_save, std::vector<std::string>{});
  EXPECT_EQ(dialogs.save_dialog_inputs.size(), 1u);
  EXPECT_EQ(browser.calls, std::vector<std::string>{});
  EXPECT_TRUE(dialogs.messages.empty());
  // OnSetStartPage would have made this file; that it does not exist shows that the command was
  // refused.
  EXPECT_EQ(access(config.settings().c_str(), F_OK), -1);
  EXPECT_TRUE(window->address_list().empty());
  EXPECT_EQ(window->width_list().get_active_row_number(), 0);
  EXPECT_EQ(window->screen_width(), 1400);
  // Two reports came during the save and the last one, back only, counts. Neither the state before
  // the save nor the first report would give this pair.
  EXPECT_TRUE(window->back_button().is_sensitive());
  EXPECT_FALSE(window->forward_button().is_sensitive());
  for (Gtk::Widget* control : std::initializer_list<Gtk::Widget*>{
           &window->picture_button(), &window->go_button(), &window->address_box(),
           &window->refresh_button(), &window->home_button(), &window->about_button(),
           &window->width_list(), &window->set_start_page_item()}) {
    EXPECT_TRUE(control->is_sensitive()) << control->get_name();
  }
  // The keyboard's place is kept.
  EXPECT_EQ(window->get_focus(), window->address_box().get_entry());
  window->OnGo();
  EXPECT_EQ(browser.navigations(), std::vector<std::string>{"file:///other.html"});
}

// A capture or a write that fails ends in one message that says why; the file
// that was there stays as it was.
TEST_F(MainWindowTest, PictureFailuresAreTold) {
  const std::string old_file = config.folder() + "/old.jpg";
  const std::string blocker = config.folder() + "/not-a-folder";
  // The first page is 65501 pixels high, one over the limit for type 2, and needs no odd path to
  // fail. The other two pages are fine and fail on the target folder: one does not exist, the
  // other is a plain file.
  const struct {
    testing::FakePage page;
    std::string path;
    int type;
    std::string message;
  } cases[] = {
      {{.scroll_width = 10, .scroll_height = 65501, .offset_width = 304, .offset_height = 3000},
       old_file,
       2,
       "图片没有保存：页面为 10 × 65501 像素，超出了 JPEG 格式每边 65500 像素的上限。"
       "请改选没有这一上限的图片类型（如 *.bmp 或 *.png）再保存。"},
      {{.scroll_width = 300, .scroll_height = 700, .offset_width = 204, .offset_height = 200},
       config.folder() + "/missing/p.bmp",
       1,
       "图片没有保存：无法写入文件夹“" + config.folder() + "/missing”。请选择其他文件夹。"},
      {{.scroll_width = 300, .scroll_height = 700, .offset_width = 204, .offset_height = 200},
       blocker + "/p.jpg",
       2,
       "图片没有保存：无法写入文件夹“" + blocker + "”。请选择其他文件夹。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Written anew for each case, so that the comparison at the end also shows that a failed save
    // neither emptied nor replaced the old picture.
    config.Write(old_file, "old picture");
    config.Write(blocker, "x");
    testing::FakeBrowser fake(c.page);
    // Built by hand, since the fixture's window records calls and this one needs a page to
    // capture. The browser is declared first and so outlives the window that refers to it; both go
    // at the end of the round, which leaves `widget2` free for the next window.
    MainWindow form(fake, widget2);
    dialogs.messages.clear();
    dialogs.save_script.push_back([&](std::string& name, int& index) {
      name = c.path;
      index = c.type;
      return true;
    });
    Click(form.picture_button());
    // Counted right after the click: with this browser the whole save, capture and message
    // included, is over when Click returns.
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, c.message);
    EXPECT_EQ(dialogs.messages[0].owner, &form);
    EXPECT_TRUE(dialogs.error_reports.empty());
    EXPECT_EQ(TempConfig::Read(old_file), "old picture");
    EXPECT_FALSE(form.capture_progress().get_visible());
    EXPECT_TRUE(form.picture_button().is_sensitive());
  }
}

}  // namespace
}  // namespace vidrelle
