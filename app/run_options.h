// The options of how a command-line run loads its pages: --shard, --auth,
// --retries and --wait-until.
#pragma once

#include <string>

#include "app/capture_request.h"

namespace vidrelle {

// Whether `name` ("--shard") is one of these options.
bool IsRunOption(const std::string& name);

// Takes the option's value into `request`; the error line when it is not
// usable, else "". A password is never in the line.
std::string TakeRunOption(const std::string& name, const std::string& value,
                          CaptureRequest& request);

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
