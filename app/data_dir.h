#pragma once

#include <unistd.h>

#include <string>

#include "platform/settings_dir.h"

namespace vidrelle {

// The folder of the product page: installed beside the program
// (<prefix>/share/vidrelle/product), else the source tree's copy.
inline std::string ProductPageFolder() {
  const std::string exe = ExecutablePath();
  if (!exe.empty()) {
    const std::string installed = exe.substr(0, exe.rfind('/')) + "/../share/vidrelle/product";
    if (access((installed + "/index.html").c_str(), R_OK) == 0) return installed;
  }
  return VIDRELLE_SOURCE_DATADIR "/product";
}

}  // namespace vidrelle
