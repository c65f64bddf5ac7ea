#include "platform/settings_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace vidrelle {

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  if (const passwd* entry = getpwuid(getuid())) {
    if (entry->pw_dir && *entry->pw_dir) return entry->pw_dir;
  }
  throw std::system_error(ENOENT, std::system_category(), "home folder");
}

// mkdir -p, with every folder it creates private to the user.
void MakeFolders(const std::string& path) {
  for (size_t pos = 1; pos <= path.size(); ++pos) {
    if (pos < path.size() && path[pos] != '/') continue;
    const std::string part = path.substr(0, pos);
    if (mkdir(part.c_str(), 0700) == 0) continue;
    const int error = errno;
    struct stat st;
    if (error == EEXIST && stat(part.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    throw std::system_error(error == EEXIST ? ENOTDIR : error, std::system_category(), part);
  }
}

// $<variable>/vidrelle, or ~/<fallback>/vidrelle when the variable is unset.
std::string XdgFolder(const char* variable, const char* fallback) {
  std::string base;
  const char* xdg = std::getenv(variable);
  // A relative path in an XDG variable is invalid and must be ignored.
  if (xdg && xdg[0] == '/') {
    base = xdg;
  } else {
    base = HomeFolder() + "/" + fallback;
  }
  while (base.size() > 1 && base.back() == '/') base.pop_back();
  return (base == "/" ? "" : base) + "/vidrelle";
}

std::string MadeFolder(const std::string& folder) {
  MakeFolders(folder);
  return folder;
}

// The engine writes the files in these folders readable by all, so the folder
// itself keeps others out: made private at every start, also when it was made
// before with a looser mode. One the user does not own is theirs to keep.
std::string MadePrivateFolder(const std::string& folder) {
  MakeFolders(folder);
  struct stat st;
  if (stat(folder.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 07777) != 0700) {
    chmod(folder.c_str(), 0700);
  }
  return folder;
}

}  // namespace

std::string SettingsFolderPath() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }

std::string SettingsFolder() { return MadeFolder(SettingsFolderPath()); }

std::string SiteDataFolder() {
  return MadePrivateFolder(XdgFolder("XDG_DATA_HOME", ".local/share"));
}

std::string SiteCacheFolder() { return MadePrivateFolder(XdgFolder("XDG_CACHE_HOME", ".cache")); }

std::string ExecutablePath() {
  char path[4096];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
  return n > 0 ? std::string(path, size_t(n)) : std::string();
}

}  // namespace vidrelle
