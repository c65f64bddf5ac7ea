// A small HTTP server on 127.0.0.1 in this process, for the tests and benches.
// Each path has a handler that gives the reply: status, headers, body, and
// optionally a delay, as a slow network would, or no reply at all.
//
// By default it serves from the main loop, so it answers while the browser
// layer waits for the engine. With Serving::OwnThread it serves from a thread
// of its own, for tests that block the main loop while a program of theirs
// (or a child process) talks to it; handlers then run on that thread.
#pragma once

#include <gio/gio.h>
#include <libsoup/soup.h>
#include <sys/socket.h>

#include <cerrno>

#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vidrelle::testing {

class LoopbackServer {
 public:
  enum class Serving { MainLoop, OwnThread };

  struct Request {
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;

    // The value of a request header (names in any case), or "".
    std::string Header(std::string_view name) const {
      for (const auto& [key, value] : headers) {
        if (g_ascii_strcasecmp(key.c_str(), std::string(name).c_str()) == 0) return value;
      }
      return "";
    }
  };

  struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;  // Content-Type among them
    std::string body;
    int delay_ms = 0;   // answered this long after the request came
    bool hold = false;  // never answered while the server runs
  };

  using Handler = std::function<Reply(const Request&)>;

  // A fixed answer of type `type`.
  struct File {
    std::string type;
    std::string body;
    int delay_ms = 0;
  };

  explicit LoopbackServer(Serving serving = Serving::MainLoop) {
    if (serving == Serving::MainLoop) {
      Start();
      return;
    }
    std::string failure;
    std::unique_lock<std::mutex> lock(mutex_);
    thread_ = std::thread([this, &failure] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      try {
        Start();
      } catch (const std::exception& error) {
        failure = error.what();
      }
      loop_ = g_main_loop_new(context, FALSE);
      {
        std::lock_guard<std::mutex> started(mutex_);
        started_ = true;
      }
      changed_.notify_all();
      if (server_) g_main_loop_run(loop_);
      Stop();
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    changed_.wait(lock, [this] { return started_; });
    if (!server_) {
      lock.unlock();
      thread_.join();
      throw std::runtime_error(failure);
    }
  }

  ~LoopbackServer() {
    if (!thread_.joinable()) {
      Stop();
      return;
    }
    // The server's sources belong to the thread: it ends them itself.
    GMainContext* context = g_main_loop_get_context(loop_);
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return gboolean(G_SOURCE_REMOVE);
        },
        loop_, nullptr);
    g_source_attach(quit, context);
    g_source_unref(quit);
    thread_.join();
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // path begins with "/"; a path without a handler is answered 404.
  void Handle(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    handlers_[path] = std::move(handler);
  }
  void Put(const std::string& path, File file) {
    Handle(path, [file = std::move(file)](const Request&) {
      return Reply{200, {{"Content-Type", file.type}}, file.body, file.delay_ms};
    });
  }

  // A path never answered while the server runs.
  void Hold(const std::string& path) {
    Handle(path, [](const Request&) {
      Reply never;
      never.hold = true;
      return never;
    });
  }

  std::string Url(const std::string& path) const { return base_ + path; }

 private:
  // In the serving thread, or on the main loop.
  void Start() {
    server_ = soup_server_new(nullptr, nullptr);
    soup_server_add_handler(server_, nullptr, Serve, this, nullptr);
    // Connections are taken here and handed to the server, so that one that
    // opens with a TLS handshake is answered in plain HTTP at once, as a plain
    // server answers a request it cannot read (the server would wait for the
    // end of a request head that never comes).
    listener_ = g_socket_service_new();
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    GError* error = nullptr;
    const bool listening = g_socket_listener_add_address(
        G_SOCKET_LISTENER(listener_), address, G_SOCKET_TYPE_STREAM, G_SOCKET_PROTOCOL_TCP,
        nullptr, &bound, &error);
    g_object_unref(address);
    g_object_unref(loopback);
    if (!listening) {
      std::string message = error ? error->message : "listen failed";
      g_clear_error(&error);
      g_clear_object(&listener_);
      g_clear_object(&server_);
      throw std::runtime_error(message);
    }
    base_ = "http://127.0.0.1:" +
            std::to_string(g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound)));
    g_object_unref(bound);
    g_signal_connect(listener_, "incoming", G_CALLBACK(Incoming), this);
    g_socket_service_start(listener_);
  }

  // Where the server was started; delayed replies not sent yet go with it.
  void Stop() {
    std::set<GSource*> pending;
    pending.swap(delayed_);
    pending.merge(opening_);
    opening_.clear();
    for (GSource* source : pending) {
      g_source_destroy(source);
      g_source_unref(source);
    }
    if (listener_) {
      g_socket_service_stop(listener_);
      g_socket_listener_close(G_SOCKET_LISTENER(listener_));
      g_clear_object(&listener_);
    }
    if (!server_) return;
    soup_server_disconnect(server_);
    g_clear_object(&server_);
  }

  struct Opening {
    LoopbackServer* server;
    GSocketConnection* connection;
    GSource* source;
  };

  // A new connection waits for its first byte: a connection the engine opens
  // ahead and leaves unused must not hold up the others.
  static gboolean Incoming(GSocketService*, GSocketConnection* connection, GObject*,
                           gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    GSocket* socket = g_socket_connection_get_socket(connection);
    auto* opening = new Opening{self, G_SOCKET_CONNECTION(g_object_ref(connection)),
                                g_socket_create_source(socket, G_IO_IN, nullptr)};
    g_source_set_callback(opening->source, G_SOURCE_FUNC(FirstByte), opening, ForgetOpening);
    self->opening_.insert(opening->source);
    g_source_attach(opening->source, g_main_context_get_thread_default());
    return TRUE;
  }

  static gboolean FirstByte(GSocket* socket, GIOCondition, gpointer data) {
    auto* opening = static_cast<Opening*>(data);
    unsigned char first = 0;
    const ssize_t got = recv(g_socket_get_fd(socket), &first, 1, MSG_PEEK | MSG_DONTWAIT);
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) return G_SOURCE_CONTINUE;
    constexpr unsigned char kTlsHandshake = 0x16;
    if (got == 1 && first != kTlsHandshake) {
      GSocketAddress* local = g_socket_get_local_address(socket, nullptr);
      GSocketAddress* remote = g_socket_get_remote_address(socket, nullptr);
      soup_server_accept_iostream(opening->server->server_, G_IO_STREAM(opening->connection),
                                  local, remote, nullptr);
      if (local) g_object_unref(local);
      if (remote) g_object_unref(remote);
      return G_SOURCE_REMOVE;
    }
    if (got == 1) {
      static const char kRefusal[] =
          "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      g_socket_send(socket, kRefusal, sizeof kRefusal - 1, nullptr, nullptr);
    }
    g_io_stream_close(G_IO_STREAM(opening->connection), nullptr, nullptr);
    return G_SOURCE_REMOVE;
  }

  static void ForgetOpening(gpointer data) {
    auto* opening = static_cast<Opening*>(data);
    if (opening->server->opening_.erase(opening->source)) g_source_unref(opening->source);
    g_object_unref(opening->connection);
    delete opening;
  }

  struct Delayed {
    LoopbackServer* server;
    SoupServerMessage* message;
    GSource* source;
  };

  static void Serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                    gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    Request request{path, {}};
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, soup_server_message_get_request_headers(message));
    const char *name, *value;
    while (soup_message_headers_iter_next(&iter, &name, &value)) {
      request.headers.emplace_back(name, value);
    }
    Handler handler;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      auto found = self->handlers_.find(path);
      if (found != self->handlers_.end()) handler = found->second;
    }
    const Reply reply = handler ? handler(request) : Reply{404, {}, "", 0};
    if (reply.hold) {
      soup_server_message_pause(message);
      return;
    }
    soup_server_message_set_status(message, reply.status, nullptr);
    SoupMessageHeaders* headers = soup_server_message_get_response_headers(message);
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
    std::string type;
    for (const auto& [key, text] : reply.headers) {
      if (g_ascii_strcasecmp(key.c_str(), "Content-Type") == 0) {
        type = text;
      } else {
        soup_message_headers_append(headers, key.c_str(), text.c_str());
      }
    }
    soup_server_message_set_response(message, type.empty() ? nullptr : type.c_str(),
                                     SOUP_MEMORY_COPY, reply.body.data(), reply.body.size());
    if (reply.delay_ms <= 0) return;
    soup_server_message_pause(message);
    auto* delayed = new Delayed{self, SOUP_SERVER_MESSAGE(g_object_ref(message)),
                                g_timeout_source_new(reply.delay_ms)};
    g_source_set_callback(delayed->source, Resume, delayed, Forget);
    self->delayed_.insert(delayed->source);
    g_source_attach(delayed->source, g_main_context_get_thread_default());
  }

  static gboolean Resume(gpointer data) {
    auto* delayed = static_cast<Delayed*>(data);
    soup_server_message_unpause(delayed->message);
    return G_SOURCE_REMOVE;
  }

  static void Forget(gpointer data) {
    auto* delayed = static_cast<Delayed*>(data);
    if (delayed->server->delayed_.erase(delayed->source)) g_source_unref(delayed->source);
    g_object_unref(delayed->message);
    delete delayed;
  }

  SoupServer* server_ = nullptr;
  GSocketService* listener_ = nullptr;
  std::string base_;
  std::mutex mutex_;  // guards handlers_, and started_ while the thread starts
  std::condition_variable changed_;
  bool started_ = false;
  std::map<std::string, Handler> handlers_;
  std::set<GSource*> delayed_;  // these two touched only where the server serves
  std::set<GSource*> opening_;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace vidrelle::testing
