// SPDX-License-Identifier: BSD-3-Clause
#include "core/settings.h"

#include <cmath>

#include "recon/output_quantizer.h"

namespace zorvex {

// Refuses a bad value before anything is stored: ApplySetting runs this check first, so its casts
// to narrower types only see values that fit.
bool SettingAccepts(Setting setting, double value) {
  switch (setting) {
    case Setting::Scale:
    case Setting::DitherFactor:
      // The test is made after narrowing: 1e39 is finite as a double but infinite as a float, so
      // it is refused.
      return std::isfinite(float(value));
    case Setting::ClipPrevention:
    case Setting::NoiseShaping:
      return value == 0.0 || value == 1.0;
    case Setting::OutputBits:
      // The range tests come first, so NaN and huge values never reach the int conversion; 16.5
      // becomes 16 there and fails the comparison.
      return value >= 1.0 && value <= 32.0 && value == double(int(value));
  }
  return false;
}

bool ApplySetting(DecoderState& d, Setting setting, double value) {
  if (!SettingAccepts(setting, value)) return false;
  DecoderSettings& o = d.Settings;
  double factor = o.DitherFactor;
  switch (setting) {
    case Setting::Scale:
      o.Scale = float(value);
      return true;
    case Setting::ClipPrevention:
      o.ClipPrevention = uint8_t(value);
      return true;
    case Setting::OutputBits:
      o.OutputBits = int32_t(value);
      break;
    case Setting::DitherFactor:
      o.DitherFactor = float(value);
      factor = value;
      break;
    case Setting::NoiseShaping:
      o.NoiseShaping = uint8_t(value);
      break;
  }
  SetupOutputQuantizer(d.Quant, o.OutputBits, o.NoiseShaping, factor);
  return true;
}

}  // namespace zorvex
