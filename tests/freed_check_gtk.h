// Whether the GObjects a test made are freed by its end, as WebKit's API tests
// check their views: data set on each, which only finalizing drops (a weak
// pointer is cleared already when a widget is destroyed, however many
// references remain).
#pragma once

#include <glib-object.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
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
    auto entry = std::make_unique<Entry>(Entry{G_OBJECT(object), what, 0});
    entry->mark = g_quark_from_string(
        ("vidrelle-freed-check-" + std::to_string(reinterpret_cast<uintptr_t>(entry.get())))
            .c_str());
    g_object_set_qdata_full(entry->object, entry->mark, entry.get(),
                            [](gpointer data) { static_cast<Entry*>(data)->object = nullptr; });
    watched_.push_back(std::move(entry));
  }

  // Gives the main loop `ms` to drop what still holds the objects (a request
  // cancelled in the engine answers later), then fails the test for each one
  // still alive.
  void Verify(int ms = 15000) {
    const auto all_freed = [this] {
      return std::all_of(watched_.begin(), watched_.end(),
                         [](const auto& entry) { return entry->object == nullptr; });
    };
    RunUntil(all_freed, ms);
    for (const auto& entry : watched_) {
      if (!entry->object) continue;
      ADD_FAILURE() << entry->what << " was not freed: " << entry->object->ref_count
                    << " references left";
      g_object_steal_qdata(entry->object, entry->mark);
    }
    watched_.clear();
  }

 private:
  struct Entry {
    GObject* object;  // null once finalized
    std::string what;
    GQuark mark;
  };
  std::vector<std::unique_ptr<Entry>> watched_;  // the entries stay in place
};

}  // namespace vidrelle::testing
