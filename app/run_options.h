// The options of how a command-line run loads its pages: --shard, --auth,
// --retries and --wait-until.
#pragma once

#include <span>
#include <string>

#include "app/capture_request.h"
#include "app/value_option.h"

namespace vidrelle {

// These options. A line that refuses a value never holds a password.
std::span<const ValueOption> RunOptions();

// The login of $VIDRELLE_AUTH when --auth gave none; the error line when it is
// not usable, else "".
std::string TakeLoginFromEnvironment(CaptureRequest& request);

// Whether the address numbered `number` (from 1, as {n}) is in the shard.
inline bool InShard(const CaptureRequest::Shard& shard, int number) {
  return number % shard.count == shard.index;
}

// Quiet time the network needs, after the load, for --wait-until network-idle.
inline constexpr int kNetworkIdleMs = 500;
inline constexpr int kMaxRetries = 10;

}  // namespace vidrelle
