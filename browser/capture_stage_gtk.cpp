#include "browser/capture_stage_gtk.h"

#include "browser/call_limits.h"

namespace vidrelle::browser {

// A page that settles slowly must not look as one that does not answer.
static_assert(CaptureStage::kCallLimitMs <= kReplyTimeLimitMs);

namespace {

struct StageCalls {
  ScriptCall begin{"return await beginStage({stopMs, totalMs, quietMs, selector});"};
  ScriptCall settle{"return await settleStage();"};
  ScriptCall end{"return endStage();"};
};

const StageCalls& Calls() {
  static const StageCalls calls;
  return calls;
}

}  // namespace

const ScriptCall& CaptureStage::EndCall() { return Calls().end; }

Task<void> CaptureStage::Begin(std::string selector) {
  begun_ = true;  // a begin that fails may leave part of the stage
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "selector", "s", selector.c_str());
  g_variant_dict_insert(&args, "stopMs", "i", kStopLimitMs);
  g_variant_dict_insert(&args, "totalMs", "i", kTotalLimitMs);
  g_variant_dict_insert(&args, "quietMs", "i", kQuietMs);
  const JSValuePtr result = co_await run_(Calls().begin, g_variant_dict_end(&args));
  active_ = jsc_value_is_boolean(result.get()) && jsc_value_to_boolean(result.get());
  begun_ = active_;  // a page with nothing to stage holds nothing of ours
}

Task<void> CaptureStage::Settle() {
  if (active_) co_await run_(Calls().settle, nullptr);
}

Task<void> CaptureStage::End() {
  if (!begun_) co_return;
  begun_ = false;
  co_await run_(Calls().end, nullptr);
  active_ = false;
}

}  // namespace vidrelle::browser
