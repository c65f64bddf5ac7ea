#include "browser/engine_faults_gtk.h"

#include <webkit2/webkit2.h>

namespace vidrelle::browser {

bool EngineAtLeast(unsigned major, unsigned minor) {
  const unsigned running_major = webkit_get_major_version();
  return running_major > major || (running_major == major && webkit_get_minor_version() >= minor);
}

}  // namespace vidrelle::browser
