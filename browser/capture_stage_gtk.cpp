#include "browser/capture_stage_gtk.h"

#include "browser/capture_stage_script.h"

namespace vidrelle::browser {

using stage_scripts::kBeginScript;
using stage_scripts::kEndScript;
using stage_scripts::kSettleScript;

void CaptureStage::Begin() {
  begun_ = true;  // a begin that fails may leave part of the stage
  GVariantDict args;
  g_variant_dict_init(&args, nullptr);
  g_variant_dict_insert(&args, "stopMs", "i", kStopLimitMs);
  g_variant_dict_insert(&args, "totalMs", "i", kTotalLimitMs);
  g_variant_dict_insert(&args, "quietMs", "i", kQuietMs);
  const JSValuePtr result = run_(kBeginScript, g_variant_dict_end(&args));
  active_ = jsc_value_is_boolean(result.get()) && jsc_value_to_boolean(result.get());
  begun_ = active_;  // a page with nothing to stage holds nothing of ours
}

void CaptureStage::Settle() {
  if (active_) run_(kSettleScript, nullptr);
}

void CaptureStage::End() {
  if (!begun_) return;
  begun_ = false;
  run_(kEndScript, nullptr);
  active_ = false;
}

}  // namespace vidrelle::browser
