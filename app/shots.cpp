/*
 * Turns a capture request into a flat list of shots, with addresses in the outer loop and widths
 * in the inner one. ShotsOf settles the address to load and the output paths up front, so a shot
 * can be worked on without going back to the request. Tried then describes a shot from the two
 * addresses it carries.
 */
#include "app/shots.h"

#include <system_error>

#include "app/command_line.h"
#include "app/output_names.h"
#include "app/run_options.h"
#include "platform/settings_dir.h"

namespace vidrelle {

namespace {

// The default width reads the settings file but never creates its folder.
int DefaultWidth() {
  std::string folder;
  try {
    folder = SettingsFolderPath();
  } catch (const std::system_error&) {
    // No home folder: no settings either.
  }
  return StoredPresetWidth(folder.empty() ? "" : folder + "/" + kSettingsFileName);
}

}  // namespace

std::vector<Shot> ShotsOf(const CaptureRequest& request) {
  const std::vector<int> widths =
      request.widths.empty() ? std::vector<int>{DefaultWidth()} : request.widths;
  std::vector<Shot> shots;
  for (size_t i = 0; i < request.addresses.size(); ++i) {
    const int number = int(i + 1);
    // Skipped addresses still count: if the shard keeps the second and the fourth, their shots are
    // numbered 2 and 4.
    if (!InShard(request.shard, number)) continue;
    for (int width : widths) {
      Shot shot{number, request.addresses[i], AddressToLoad(request.addresses[i]),
                width,  request.scale,        {}};
      const auto path = [&](int k) {
        return OutputPath(request.output, number, request.addresses[i], width, k);
      };
      for (size_t k = 0; k < request.selectors.size(); ++k) {
        shot.parts.emplace_back(request.selectors[k], path(int(k + 1)));
      }
      if (shot.parts.empty()) shot.parts.emplace_back("", path(1));
      shots.push_back(std::move(shot));
    }
  }
  return shots;
}

std::string Tried(const Shot& shot) {
  return shot.loaded == shot.address ? shot.address : shot.address + "（" + shot.loaded + "）";
}

}  // namespace vidrelle
