// A small HTTP server on 127.0.0.1 in this process, served from the main loop
// (so it answers while the browser layer waits for the engine). Each file can
// be answered after a delay, as a slow network would.
#pragma once

#include <libsoup/soup.h>

#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace vidrelle::testing {

class LoopbackServer {
 public:
  struct File {
    std::string type;
    std::string body;
    int delay_ms = 0;
  };

  LoopbackServer() : server_(soup_server_new(nullptr, nullptr)) {
    soup_server_add_handler(server_, nullptr, Serve, this, nullptr);
    GError* error = nullptr;
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      std::string message = error ? error->message : "listen failed";
      g_clear_error(&error);
      g_object_unref(server_);
      throw std::runtime_error(message);
    }
    GSList* uris = soup_server_get_uris(server_);
    char* text = g_uri_to_string(static_cast<GUri*>(uris->data));
    base_ = text;
    g_free(text);
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    if (!base_.empty() && base_.back() == '/') base_.pop_back();
  }
  ~LoopbackServer() {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // path begins with "/".
  void Put(const std::string& path, File file) { files_[path] = std::move(file); }
  std::string Url(const std::string& path) const { return base_ + path; }
  int requests() const { return requests_; }

 private:
  struct Delayed {
    SoupServerMessage* message;
  };

  static void Serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*,
                    gpointer data) {
    auto* self = static_cast<LoopbackServer*>(data);
    ++self->requests_;
    auto found = self->files_.find(path);
    if (found == self->files_.end()) {
      soup_server_message_set_status(message, 404, nullptr);
      return;
    }
    const File& file = found->second;
    soup_server_message_set_status(message, 200, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(message), "Cache-Control",
                                 "no-store");
    soup_server_message_set_response(message, file.type.c_str(), SOUP_MEMORY_COPY, file.body.data(),
                                     file.body.size());
    if (file.delay_ms <= 0) return;
    soup_server_message_pause(message);
    g_object_ref(message);
    g_timeout_add(file.delay_ms, Resume, message);
  }

  static gboolean Resume(gpointer data) {
    auto* message = static_cast<SoupServerMessage*>(data);
    soup_server_message_unpause(message);
    g_object_unref(message);
    return G_SOURCE_REMOVE;
  }

  SoupServer* server_;
  std::string base_;
  std::map<std::string, File> files_;
  int requests_ = 0;
};

}  // namespace vidrelle::testing
