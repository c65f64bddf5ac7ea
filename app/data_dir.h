#pragma once

#include <unistd.h>

#include <string>

namespace vidrelle {

// The folder of the product page: installed beside the program
// (<prefix>/share/vidrelle/product), else the source tree's copy.
inline std::string ProductPageFolder() {
  char path[4096];
  ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  if (n > 0) {
    path[n] = '\0';
    std::string exe(path);
    std::string bin_dir = exe.substr(0, exe.rfind('/'));
    std::string installed = bin_dir + "/../share/vidrelle/product";
    if (access((installed + "/index.html").c_str(), R_OK) == 0) return installed;
  }
  return VIDRELLE_SOURCE_DATADIR "/product";
}

}  // namespace vidrelle
