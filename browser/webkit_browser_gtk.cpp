#include "browser/webkit_browser_gtk.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/main.h>
#include <jsc/jsc.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "browser/address.h"

namespace vidrelle::browser {
namespace {

// Our scripts run in their own world, so page scripts cannot replace what they call.
constexpr char kScriptWorld[] = "vidrelle";
constexpr char kAppScheme[] = "vidrelle";
constexpr char kAppHost[] = "home";

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorPtr = std::unique_ptr<GError, GErrorFree>;

struct GFreeDeleter {
  void operator()(gpointer memory) const { g_free(memory); }
};
using GCharPtr = std::unique_ptr<char, GFreeDeleter>;

struct VariantUnref {
  void operator()(GVariant* variant) const { g_variant_unref(variant); }
};
using VariantPtr = std::unique_ptr<GVariant, VariantUnref>;

struct SurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDestroy>;

struct CairoDestroy {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDestroy>;

std::string ErrorText(GError* error, const char* fallback) {
  return TrimErrorText(error && error->message && *error->message ? error->message : fallback);
}

// ---- Waiting for the engine ----

int g_wait_depth = 0;
// Run once the outermost wait has ended.
std::vector<std::function<void()>> g_after_waits;

// Handles GDK events while a wait runs: user input and window closing are dropped,
// so nothing of the program runs on the user's behalf in the middle of a call.
void FilterEventDuringWait(GdkEvent* event, gpointer) {
  switch (event->type) {
    case GDK_KEY_PRESS:
    case GDK_KEY_RELEASE:
    case GDK_BUTTON_PRESS:
    case GDK_2BUTTON_PRESS:
    case GDK_3BUTTON_PRESS:
    case GDK_BUTTON_RELEASE:
    case GDK_MOTION_NOTIFY:
    case GDK_SCROLL:
    case GDK_TOUCH_BEGIN:
    case GDK_TOUCH_UPDATE:
    case GDK_TOUCH_END:
    case GDK_TOUCH_CANCEL:
    case GDK_TOUCHPAD_SWIPE:
    case GDK_TOUCHPAD_PINCH:
    case GDK_DELETE:
      return;
    default:
      gtk_main_do_event(event);
  }
}

// GTK's own event handling, which a wait puts back when it ends.
void HandleEventNormally(GdkEvent* event, gpointer) { gtk_main_do_event(event); }

class WaitScope {
 public:
  WaitScope() {
    if (g_wait_depth++ == 0) gdk_event_handler_set(FilterEventDuringWait, nullptr, nullptr);
  }
  ~WaitScope() {
    if (--g_wait_depth > 0) return;
    gdk_event_handler_set(HandleEventNormally, nullptr, nullptr);
    std::vector<std::function<void()>> after = std::move(g_after_waits);
    g_after_waits.clear();
    for (const auto& run : after) run();
  }
  WaitScope(const WaitScope&) = delete;
  WaitScope& operator=(const WaitScope&) = delete;
};

// Filled by the engine's callback; shared so a late callback after a time-out is harmless.
struct Reply {
  GObjectPtr<GAsyncResult> result;
};

void StoreReply(GObject*, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Reply>> reply(static_cast<std::shared_ptr<Reply>*>(data));
  (*reply)->result.reset(G_ASYNC_RESULT(g_object_ref(result)));
}

gboolean SetFlag(gpointer flag) {
  *static_cast<bool*>(flag) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

// What the browser and the objects it hands out share. The objects hold it weakly, so
// they fail cleanly once the browser is gone.
struct WebKitBrowser::State : std::enable_shared_from_this<WebKitBrowser::State> {
  WebKitWebView* view = nullptr;  // our reference; null once the browser is gone
  IWebBrowser* owner = nullptr;
  WebKitBackForwardList* history = nullptr;
  std::vector<gulong> view_handlers;
  gulong history_handler = 0;

  bool process_gone = false;
  // Counts what ends every pending wait: a crashed web process, the browser's end.
  unsigned interruptions = 0;
  // Counts committed loads. An answer from the page a load replaces may never come:
  // the engine can park that page in another process.
  unsigned commits = 0;

  bool reported_back = false;
  bool reported_forward = false;
  std::deque<std::pair<int32_t, bool>> pending_events;
  guint delivery_source = 0;

  void CheckUsable() const {
    if (!view) throw BrowserError("The browser is closed");
    if (process_gone) throw BrowserError("The web page's process has ended");
  }

  // Starts an asynchronous engine call through `start` and runs the main loop until
  // its answer comes, which it returns for the matching finish function.
  GObjectPtr<GAsyncResult> WaitFor(
      const std::function<void(GCancellable*, GAsyncReadyCallback, gpointer)>& start) {
    CheckUsable();
    auto keep = shared_from_this();
    GObjectPtr<GCancellable> cancellable(g_cancellable_new());
    auto reply = std::make_shared<Reply>();
    const unsigned interruptions_before = interruptions;
    const unsigned commits_before = commits;
    bool timed_out = false;
    WaitScope scope;
    start(cancellable.get(), StoreReply, new std::shared_ptr<Reply>(reply));
    guint timer = g_timeout_add(kReplyTimeLimitMs, SetFlag, &timed_out);
    while (!reply->result && !timed_out && interruptions == interruptions_before &&
           commits == commits_before) {
      g_main_context_iteration(nullptr, TRUE);
    }
    if (!timed_out) g_source_remove(timer);
    if (reply->result && interruptions == interruptions_before) return std::move(reply->result);
    g_cancellable_cancel(cancellable.get());
    if (!view) throw BrowserError("The browser is closed");
    if (interruptions != interruptions_before) {
      throw BrowserError("The web page's process has ended");
    }
    if (commits != commits_before) throw BrowserError("The page changed while it was being read");
    throw BrowserError("The browser did not answer within " +
                       std::to_string(kReplyTimeLimitMs / 1000) + " seconds");
  }

  // Runs `body` as the body of an async function in the main frame, with `arguments`
  // (a{sv}, may be null) as its parameters.
  GObjectPtr<JSCValue> CallFunction(const char* body, GVariant* arguments) {
    VariantPtr args(arguments ? g_variant_ref_sink(arguments) : nullptr);
    GObjectPtr<GAsyncResult> result =
        WaitFor([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          webkit_web_view_call_async_javascript_function(view, body, -1, args.get(), kScriptWorld,
                                                         nullptr, cancellable, callback, data);
        });
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(view, result.get(), &error);
    ErrorPtr error_owner(error);
    if (!value) throw BrowserError(ErrorText(error, "The script failed"));
    return GObjectPtr<JSCValue>(value);
  }

  SurfacePtr Snapshot() {
    GObjectPtr<GAsyncResult> result =
        WaitFor([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
          webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE,
                                       WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable, callback, data);
        });
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(view, result.get(), &error);
    ErrorPtr error_owner(error);
    if (!surface) throw BrowserError(ErrorText(error, "The snapshot failed"));
    return SurfacePtr(surface);
  }

  // ---- Command state reports ----

  void UpdateCommandState() {
    if (!view) return;
    bool back = webkit_web_view_can_go_back(view);
    bool forward = webkit_web_view_can_go_forward(view);
    if (back != reported_back) {
      reported_back = back;
      pending_events.emplace_back(kCommandNavigateBack, back);
    }
    if (forward != reported_forward) {
      reported_forward = forward;
      pending_events.emplace_back(kCommandNavigateForward, forward);
    }
    ScheduleDelivery();
  }

  void ScheduleDelivery() {
    if (pending_events.empty() || delivery_source != 0 || !view) return;
    delivery_source = g_idle_add(DeliverOne, this);
  }

  // Idle callback: hands one queued report to the program, never inside a wait.
  static gboolean DeliverOne(gpointer data) {
    auto* state = static_cast<State*>(data);
    if (g_wait_depth > 0) {
      state->delivery_source = 0;
      std::weak_ptr<State> weak = state->weak_from_this();
      g_after_waits.push_back([weak] {
        if (auto alive = weak.lock()) alive->ScheduleDelivery();
      });
      return G_SOURCE_REMOVE;
    }
    if (state->pending_events.empty() || !state->owner) {
      state->delivery_source = 0;
      return G_SOURCE_REMOVE;
    }
    auto keep = state->shared_from_this();
    auto [command, enable] = state->pending_events.front();
    state->pending_events.pop_front();
    std::function<void(int32_t, bool)> handler = state->owner->OnCommandStateChange;
    if (handler) handler(command, enable);
    // The handler may have ended the browser; its destructor removed this source then.
    if (!state->view || state->pending_events.empty()) {
      state->delivery_source = 0;
      return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
  }

  // ---- Signal handlers ----

  static void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* state = static_cast<State*>(data);
    if (event == WEBKIT_LOAD_STARTED) state->process_gone = false;
    if (event == WEBKIT_LOAD_COMMITTED) ++state->commits;
    state->UpdateCommandState();
  }

  static void OnHistoryChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                               gpointer data) {
    static_cast<State*>(data)->UpdateCommandState();
  }

  static void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                  gpointer data) {
    auto* state = static_cast<State*>(data);
    state->process_gone = true;
    ++state->interruptions;
  }

  // Content the view cannot show, or that asks to be saved, would become a
  // download: refuse it instead.
  static gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    bool refuse = !webkit_response_policy_decision_is_mime_type_supported(response_decision);
    if (!refuse) {
      WebKitURIResponse* response = webkit_response_policy_decision_get_response(response_decision);
      SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
      if (headers) {
        char* disposition = nullptr;
        if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
          refuse = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
          g_free(disposition);
        }
      }
    }
    if (!refuse) return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  // A new window (target=_blank, window.open) opens in this view.
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
    if (uri && *uri) webkit_web_view_load_uri(view, uri);
    return nullptr;
  }
};

// The 2-pixel grey frame the web view lies in: a window-less box painting its whole
// area, the view inset by margins (a border width would shrink the box's own area).
class WebKitBrowser::Frame : public Gtk::Box {
 public:
  void Hold(Gtk::Widget& child) {
    child.set_margin_start(kFrameWidth);
    child.set_margin_end(kFrameWidth);
    child.set_margin_top(kFrameWidth);
    child.set_margin_bottom(kFrameWidth);
    pack_start(child, Gtk::PACK_EXPAND_WIDGET);
  }

 protected:
  bool on_draw(const Cairo::RefPtr<Cairo::Context>& cr) override {
    cr->set_source_rgb(((kFrameColor >> 16) & 0xFF) / 255.0, ((kFrameColor >> 8) & 0xFF) / 255.0,
                       (kFrameColor & 0xFF) / 255.0);
    cr->paint();
    return Gtk::Box::on_draw(cr);
  }
};

namespace {

using StateRef = std::weak_ptr<WebKitBrowser::State>;

std::shared_ptr<WebKitBrowser::State> Lock(const StateRef& ref) {
  auto state = ref.lock();
  if (!state || !state->view) throw BrowserError("The browser is closed");
  return state;
}

std::string AsciiLower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) c = g_ascii_tolower(c);
  return lower;
}

class Element : public IHTMLElement {
 public:
  explicit Element(StateRef state) : state_(std::move(state)) {}

  int32_t getAttribute(const std::string& name, int) override {
    static const char* const kScrollNames[] = {"scrollHeight", "scrollWidth", "scrollTop",
                                               "scrollLeft"};
    const std::string lower = AsciiLower(name);
    auto state = Lock(state_);
    if (lower == "offsetheight" || lower == "offsetwidth") {
      GtkWidget* view = GTK_WIDGET(state->view);
      int size = lower == "offsetheight" ? gtk_widget_get_allocated_height(view)
                                         : gtk_widget_get_allocated_width(view);
      return size + 2 * WebKitBrowser::kFrameWidth;
    }
    for (const char* property : kScrollNames) {
      if (lower == AsciiLower(property)) return Read(*state, property);
    }
    throw BrowserError("Unknown attribute: " + name);
  }

 private:
  static int32_t Read(WebKitBrowser::State& state, const char* property) {
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "name", "s", property);
    GObjectPtr<JSCValue> value = state.CallFunction(
        "const e = document.scrollingElement || document.documentElement || document.body;\n"
        "if (!e) throw new Error('The document has no body');\n"
        "return e[name];",
        g_variant_dict_end(&args));
    if (!jsc_value_is_number(value.get())) {
      throw BrowserError(std::string(property) + " is not a number");
    }
    double number = jsc_value_to_double(value.get());
    if (!std::isfinite(number)) throw BrowserError(std::string(property) + " is not a number");
    number = std::round(number);
    if (number < std::numeric_limits<int32_t>::min() ||
        number > std::numeric_limits<int32_t>::max()) {
      throw BrowserError(std::string(property) + " is out of range");
    }
    return static_cast<int32_t>(number);
  }

  StateRef state_;
};

class Window : public IHTMLWindow2 {
 public:
  explicit Window(StateRef state) : state_(std::move(state)) {}

  void scroll(int32_t x, int32_t y) override {
    auto state = Lock(state_);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "x", "i", x);
    g_variant_dict_insert(&args, "y", "i", y);
    // 'instant' overrides a page's scroll-behavior: smooth.
    state->CallFunction("window.scrollTo({left: x, top: y, behavior: 'instant'});",
                        g_variant_dict_end(&args));
  }

 private:
  StateRef state_;
};

class HtmlDocument : public IHTMLDocument2 {
 public:
  explicit HtmlDocument(StateRef state) : state_(std::move(state)) {}
  std::shared_ptr<IHTMLElement> body() override { return std::make_shared<Element>(state_); }
  std::shared_ptr<IHTMLWindow2> parentWindow() override { return std::make_shared<Window>(state_); }

 private:
  StateRef state_;
};

class ViewObject : public IViewObject {
 public:
  explicit ViewObject(StateRef state) : state_(std::move(state)) {}

  void Draw(Tile& tile, int right, int bottom) override {
    right = std::min(right, tile.width());
    bottom = std::min(bottom, tile.height());
    if (right <= 0 || bottom <= 0) return;
    SurfacePtr snapshot;
    int frame_width = 0;
    int frame_height = 0;
    try {
      auto state = Lock(state_);
      snapshot = state->Snapshot();
      frame_width =
          gtk_widget_get_allocated_width(GTK_WIDGET(state->view)) + 2 * WebKitBrowser::kFrameWidth;
      frame_height =
          gtk_widget_get_allocated_height(GTK_WIDGET(state->view)) + 2 * WebKitBrowser::kFrameWidth;
    } catch (const BrowserError&) {
      return;
    }
    if (cairo_surface_status(snapshot.get()) != CAIRO_STATUS_SUCCESS) return;
    SurfacePtr target(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(tile.data()), CAIRO_FORMAT_RGB24, tile.width(),
        tile.height(), tile.stride()));
    if (cairo_surface_status(target.get()) != CAIRO_STATUS_SUCCESS) return;
    CairoPtr cr(cairo_create(target.get()));
    cairo_rectangle(cr.get(), 0, 0, right, bottom);
    cairo_clip(cr.get());
    cairo_set_operator(cr.get(), CAIRO_OPERATOR_SOURCE);

    const double border = WebKitBrowser::kFrameWidth;
    const uint32_t color = WebKitBrowser::kFrameColor;
    cairo_set_source_rgb(cr.get(), ((color >> 16) & 0xFF) / 255.0, ((color >> 8) & 0xFF) / 255.0,
                         (color & 0xFF) / 255.0);
    cairo_set_line_width(cr.get(), border);
    cairo_rectangle(cr.get(), border / 2, border / 2, frame_width - border, frame_height - border);
    cairo_stroke(cr.get());

    // A snapshot of a scaled view has a device scale; cairo maps it to view pixels.
    double scale_x = 1;
    double scale_y = 1;
    cairo_surface_get_device_scale(snapshot.get(), &scale_x, &scale_y);
    int width = cairo_image_surface_get_width(snapshot.get());
    int height = cairo_image_surface_get_height(snapshot.get());
    cairo_set_source_surface(cr.get(), snapshot.get(), border, border);
    cairo_rectangle(cr.get(), border, border, width / scale_x, height / scale_y);
    cairo_fill(cr.get());
    cr.reset();
    cairo_surface_flush(target.get());
    target.reset();
    // Cairo fills the unused byte of RGB24 with ones; tiles keep it zero.
    for (int y = 0; y < bottom; ++y) {
      uint32_t* row = tile.data() + size_t(y) * tile.width();
      for (int x = 0; x < right; ++x) row[x] &= 0x00FFFFFFu;
    }
  }

 private:
  StateRef state_;
};

class PageDocument : public IDocument {
 public:
  explicit PageDocument(StateRef state) : state_(std::move(state)) {}

  std::shared_ptr<IHTMLDocument2> AsHTMLDocument2() override {
    auto state = Lock(state_);
    GObjectPtr<JSCValue> value =
        state->CallFunction("return document instanceof HTMLDocument;", nullptr);
    if (!jsc_value_is_boolean(value.get()) || !jsc_value_to_boolean(value.get())) {
      throw BrowserError("Interface not supported");
    }
    return std::make_shared<HtmlDocument>(state_);
  }

  std::shared_ptr<IViewObject> QueryViewObject() override {
    return std::make_shared<ViewObject>(state_);
  }

 private:
  StateRef state_;
};

// ---- The program's own pages ----

std::string g_app_folder;

const char* MimeTypeOf(const std::string& name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".htm", "text/html; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".png", "image/png"},
      {".svg", "image/svg+xml"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".js", "text/javascript; charset=utf-8"},
      {".txt", "text/plain; charset=utf-8"},
      {".ico", "image/x-icon"},
  };
  const std::string lower = AsciiLower(name);
  for (const auto& [extension, type] : kTypes) {
    size_t length = std::strlen(extension);
    if (lower.size() > length && lower.compare(lower.size() - length, length, extension) == 0) {
      return type;
    }
  }
  return "application/octet-stream";
}

void FailRequest(WebKitURISchemeRequest* request, const std::string& message) {
  ErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str()));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// The file name a request asks for, or "" when it asks for anything but a plain name
// in the folder.
std::string RequestedName(WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  GUri* parsed = uri ? g_uri_parse(uri, G_URI_FLAGS_ENCODED, nullptr) : nullptr;
  if (!parsed) return "";
  std::unique_ptr<GUri, decltype(&g_uri_unref)> owner(parsed, g_uri_unref);
  const char* host = g_uri_get_host(parsed);
  if (!host || g_ascii_strcasecmp(host, kAppHost) != 0) return "";
  std::string path = g_uri_get_path(parsed);
  if (path.empty() || path == "/") return "index.html";
  if (path[0] != '/') return "";
  // Escaped slashes or NULs would smuggle a path in.
  GCharPtr name(g_uri_unescape_string(path.c_str() + 1, "/\\"));
  if (!name) return "";
  std::string result = name.get();
  if (result.empty() || result == "." || result == ".." || result.find('/') != std::string::npos ||
      result.find('\\') != std::string::npos || result.find('\0') != std::string::npos) {
    return "";
  }
  return result;
}

void ServeAppPage(WebKitURISchemeRequest* request, gpointer) {
  const std::string name = RequestedName(request);
  if (name.empty() || g_app_folder.empty()) {
    FailRequest(request, "Not found");
    return;
  }
  GCharPtr path(g_build_filename(g_app_folder.c_str(), name.c_str(), nullptr));
  if (!g_file_test(path.get(), G_FILE_TEST_IS_REGULAR)) {
    FailRequest(request, "Not found: " + name);
    return;
  }
  gchar* contents = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path.get(), &contents, &length, &error)) {
    ErrorPtr owner(error);
    FailRequest(request, ErrorText(error, "Not found"));
    return;
  }
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_data(contents, length, g_free));
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(length)));
  webkit_uri_scheme_response_set_content_type(response.get(), MimeTypeOf(name));
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void CancelDownload(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// One context for every view, ephemeral so that the engine keeps its cache and
// site data in memory: the program writes only the pictures the user names. It
// lives as long as the process.
WebKitWebContext* AppContext() {
  static WebKitWebContext* context = [] {
    WebKitWebContext* created = webkit_web_context_new_ephemeral();
    g_signal_connect(created, "download-started", G_CALLBACK(CancelDownload), nullptr);
    return created;
  }();
  return context;
}

}  // namespace

WebKitBrowser::WebKitBrowser() : state_(std::make_shared<State>()) {
  Gtk::Main::init_gtkmm_internals();
  state_->owner = this;
  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                     AppContext(), "is-ephemeral", TRUE, nullptr));
  g_object_ref_sink(view);
  state_->view = view;

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Composited: scrolling then costs the web process no repaint of the whole
  // view, and a capture, which renders every view itself, is about a fifth faster.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  webkit_settings_set_enable_javascript(settings, TRUE);
  webkit_web_view_set_zoom_level(view, 1.0);

  State* state = state_.get();
  state->view_handlers = {
      g_signal_connect(view, "load-changed", G_CALLBACK(State::OnLoadChanged), state),
      g_signal_connect(view, "web-process-terminated", G_CALLBACK(State::OnProcessTerminated),
                       state),
      g_signal_connect(view, "decide-policy", G_CALLBACK(State::OnDecidePolicy), state),
      g_signal_connect(view, "create", G_CALLBACK(State::OnCreate), state),
  };
  state->history = webkit_web_view_get_back_forward_list(view);
  g_object_ref(state->history);
  state->history_handler =
      g_signal_connect(state->history, "changed", G_CALLBACK(State::OnHistoryChanged), state);

  frame_ = std::make_unique<Frame>();
  Gtk::Widget* view_widget = Gtk::manage(Glib::wrap(GTK_WIDGET(view)));
  frame_->Hold(*view_widget);
  view_widget->show();
}

WebKitBrowser::~WebKitBrowser() {
  State& state = *state_;
  state.owner = nullptr;
  if (state.delivery_source != 0) {
    g_source_remove(state.delivery_source);
    state.delivery_source = 0;
  }
  state.pending_events.clear();
  g_signal_handler_disconnect(state.history, state.history_handler);
  g_object_unref(state.history);
  state.history = nullptr;
  for (gulong handler : state.view_handlers) g_signal_handler_disconnect(state.view, handler);
  WebKitWebView* view = state.view;
  state.view = nullptr;
  ++state.interruptions;  // ends any wait still running for this browser
  frame_.reset();         // destroys the web view widget with it
  g_object_unref(view);
}

Gtk::Widget& WebKitBrowser::widget() { return *frame_; }

WebKitWebView* WebKitBrowser::web_view() { return state_->view; }

void WebKitBrowser::Navigate(const std::string& url) {
  const std::string uri = CompleteAddress(url);
  if (uri.empty()) return;
  state_->process_gone = false;
  webkit_web_view_load_uri(state_->view, uri.c_str());
}

void WebKitBrowser::GoBack() {
  state_->process_gone = false;
  webkit_web_view_go_back(state_->view);
}

void WebKitBrowser::GoForward() {
  state_->process_gone = false;
  webkit_web_view_go_forward(state_->view);
}

void WebKitBrowser::Refresh() {
  state_->process_gone = false;
  webkit_web_view_reload(state_->view);
}

std::string WebKitBrowser::LocationURL() {
  const char* uri = webkit_web_view_get_uri(state_->view);
  return uri ? uri : "";
}

std::shared_ptr<IDocument> WebKitBrowser::Document() {
  const char* uri = webkit_web_view_get_uri(state_->view);
  if (!uri || !*uri || state_->process_gone) return nullptr;
  return std::make_shared<PageDocument>(state_);
}

void WebKitBrowser::RegisterAppScheme(const std::string& folder) {
  static bool registered = false;
  g_app_folder = folder;
  if (registered) return;
  registered = true;
  WebKitWebContext* context = AppContext();
  webkit_web_context_register_uri_scheme(context, kAppScheme, ServeAppPage, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_local(security, kAppScheme);
}

bool WebKitBrowser::IsWaiting() { return g_wait_depth > 0; }

}  // namespace vidrelle::browser
