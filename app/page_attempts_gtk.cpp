/*
 * Judges a finished load: whether another attempt is worthwhile, and how its failure is worded.
 * Both functions look at the outcome first, because login_failure and error count for Failed alone
 * and http_status for the rest.
 */
#include "app/page_attempts_gtk.h"

namespace vidrelle {

using browser::PageLoad;

bool WorthRetrying(const PageLoad& load) {
  if (load.outcome == PageLoad::Outcome::Failed) {
    return load.login_failure == PageLoad::LoginFailure::None;
  }
  // With Loaded, 503 gives true and 404 false; an outcome other than Failed and Loaded is not
  // retried.
  return load.outcome == PageLoad::Outcome::Loaded && load.http_status >= 500;
}

std::string LoadFailureText(const std::string& address, const std::string& tried,
                            const PageLoad& load) {
  if (load.outcome == PageLoad::Outcome::Failed) {
    const bool missing = load.login_failure == PageLoad::LoginFailure::Missing;
    return "无法载入 " + tried + "：" + load.error +
           (missing ? "；请用 --auth 或环境变量 VIDRELLE_AUTH 给出" : "");
  }
  return "服务器对 " + address + " 的回答是 " + std::to_string(load.http_status) + " " +
         load.http_reason;
}

}  // namespace vidrelle
