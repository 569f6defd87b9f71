// SPDX-License-Identifier: BSD-3-Clause
// The 32-band polyphase analysis filterbank of ISO/IEC 11172-3, the
// counterpart of the decoder's synthesis: analysis followed by synthesis
// gives the input back 481 samples late.
#pragma once

namespace zrq {

class AnalysisFilterbank {
 public:
  AnalysisFilterbank();
  // Takes the next 32 input samples (oldest first) and gives one time slot
  // of the 32 subband samples, on the scale of the input.
  void Process(const double* input32, double* subbands32);

 private:
  double history_[512] = {};  // newest sample first
  int newest_ = 0;            // position of history_'s newest sample (a ring)
};

}  // namespace zrq
