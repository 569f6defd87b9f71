// SPDX-License-Identifier: BSD-3-Clause
// The decoder's settings. The command line's switches and the library's
// options go into a decoder by this one path, which checks their ranges and
// sets the output quantizer up for them.
#pragma once

#include "decoder_state.h"

namespace zorvex {

enum class Setting {
  Scale,           // extra gain ("--scale")
  ClipPrevention,  // 0 or 1 ("--noclip", "--clip")
  OutputBits,      // the output word length, 1 to 32 ("--bits")
  DitherFactor,    // negative: chosen from the word length ("--dither")
  NoiseShaping,    // 0 or 1 ("--shape")
};

// Whether the value is one the setting can take: the gain and the dither
// factor are kept in single precision and must be finite numbers there (an
// infinite or NaN gain gives full-scale words); the flags are 0 or 1; the
// word length is a whole number from 1 to 32.
bool SettingAccepts(Setting setting, double value);

// Sets the setting and the output quantizer up for the settings as they then
// are; false, changing nothing, for a value SettingAccepts refuses. The
// quantizer takes a dither factor as given, in double precision, while the
// setting keeps it in single precision, which a later change of the word
// length or the shaping sets the quantizer up with (as the command line has
// always done). A new quantizer set-up clears its histories; the gain and
// clipping prevention leave it alone.
bool ApplySetting(DecoderState& d, Setting setting, double value);

}  // namespace zorvex
