/*
 * Compares the loaded WebKitGTK's version with 2.50 once and keeps the answer: 2.48 gives false,
 * 2.50 true.
 */
#include "browser/engine_faults_gtk.h"

#include <webkit2/webkit2.h>

namespace vidrelle::browser {

bool EngineHasKnownFaults() {
  static const bool has = webkit_get_major_version() > 2 ||
                          (webkit_get_major_version() == 2 && webkit_get_minor_version() >= 50);
  return has;
}

}  // namespace vidrelle::browser
