// Whether the GObjects a test made are freed by its end, as WebKit's API tests
// check their views: a weak pointer to each, which finalizing clears.
#pragma once

#include <glib-object.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "main_loop_gtk.h"

namespace vidrelle::testing {

class FreedCheck {
 public:
  FreedCheck() = default;
  FreedCheck(const FreedCheck&) = delete;
  FreedCheck& operator=(const FreedCheck&) = delete;
  ~FreedCheck() { Verify(); }

  // `object` must be finalized by the time Verify runs.
  void Watch(gpointer object, const std::string& what) {
    auto entry = std::make_unique<Entry>(Entry{G_OBJECT(object), what});
    g_object_add_weak_pointer(entry->object, reinterpret_cast<gpointer*>(&entry->object));
    watched_.push_back(std::move(entry));
  }

  // Gives the main loop `ms` to drop what still holds the objects (a request
  // cancelled in the engine answers later), then fails the test for each one
  // still alive.
  void Verify(int ms = 5000) {
    const auto all_freed = [this] {
      return std::all_of(watched_.begin(), watched_.end(),
                         [](const auto& entry) { return entry->object == nullptr; });
    };
    RunUntil(all_freed, ms);
    for (const auto& entry : watched_) {
      if (!entry->object) continue;
      ADD_FAILURE() << entry->what << " was not freed: " << entry->object->ref_count
                    << " references left";
      g_object_remove_weak_pointer(entry->object, reinterpret_cast<gpointer*>(&entry->object));
    }
    watched_.clear();
  }

 private:
  struct Entry {
    GObject* object;
    std::string what;
  };
  std::vector<std::unique_ptr<Entry>> watched_;  // the weak pointers stay in place
};

}  // namespace vidrelle::testing
