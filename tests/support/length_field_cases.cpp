// SPDX-License-Identifier: BSD-3-Clause
#include "support/length_field_cases.h"

namespace {

// The first frame writes 1152 - 481 sample frames (the filter's delay), each
// later one 1152: what a stream broken in frame f leaves.
constexpr uint32_t WrittenBefore(uint32_t f) { return f == 0 ? 0 : 671 + (f - 1) * 1152; }

}  // namespace

// The table is built on the first call and lives until the program ends, so callers may keep
// references to its rows.
const std::vector<LengthFieldCase>& LengthFieldCases() {
  // Rows fill the fields by position, in declaration order. Where the decode breaks, the reported
  // frame is damaged + blockSize - 1: damage at 3 with blocks of three gives 3 + 3 - 1 = 5, and
  // 671 + 4 * 1152 = 5279 sample frames written. Rows that are never checked hold 0 as the
  // reported frame, and their count covers every frame but the last: 3 * 1152 - 481 = 2975 for
  // four frames.
  static const std::vector<LengthFieldCase> cases = {
      {"SV7, frame 3 of 10", 7, 1152, 1, 10, 3, +1, true, 3, WrittenBefore(3)},
      {"SV7, frame 2 of 5", 7, 700, 1, 5, 2, +1, true, 2, WrittenBefore(2)},
      {"SV7, frame 0 of 4", 7, 1152, 1, 4, 0, -3, true, 0, 0},
      {"SV7, frame 0 of 10", 7, 1152, 1, 10, 0, -1, true, 0, 0},
      {"SV7, the last frame", 7, 1152, 1, 4, 3, +5, true, 3, WrittenBefore(3)},
      {"SV6, the last frame", 6, 1152, 1, 4, 3, +5, true, 3, WrittenBefore(3)},
      {"SV6, frame 2 of 5", 6, 700, 1, 5, 2, +1, true, 2, WrittenBefore(2)},
      {"SV6, frame 0 of 5", 6, 700, 1, 5, 0, -3, true, 0, 0},
      // With three frames per field the field before frame 3 is checked
      // after frame 5, against that frame's size alone.
      {"SV6, the block of frames 3 to 5", 6, 1152, 3, 9, 3, +2, true, 5, WrittenBefore(5)},
      {"SV6, the first block of three", 6, 1152, 3, 9, 0, +2, true, 2, WrittenBefore(2)},
      {"SV5, the first block of three", 5, 0, 3, 9, 0, -2, true, 2, WrittenBefore(2)},
      {"SV5, frame 1 of 4", 5, 0, 1, 4, 1, +2, true, 1, WrittenBefore(1)},
      {"SV5, frame 2 of 5", 5, 0, 1, 5, 2, +1, true, 2, WrittenBefore(2)},
      {"SV5, frame 0 of 5", 5, 0, 1, 5, 0, -3, true, 0, 0},
      {"SV5, the last of 4 frames, never checked", 5, 0, 1, 4, 3, +5, false, 0, 3 * 1152 - 481},
      {"SV5, the last of 5 frames, never checked", 5, 0, 1, 5, 4, +3, false, 0, 4 * 1152 - 481},
      {"SV4, the last of 4 frames, never checked", 4, 0, 1, 4, 3, -2, false, 0, 3 * 1152 - 481},
      {"SV4, the last of 5 frames, never checked", 4, 0, 1, 5, 4, +3, false, 0, 4 * 1152 - 481},
      {"SV4, frame 2 of 5", 4, 0, 1, 5, 2, +1, true, 2, WrittenBefore(2)},
      {"SV4, frame 0 of 5", 4, 0, 1, 5, 0, -3, true, 0, 0},
      {"SV4, the first block of three", 4, 0, 3, 9, 0, +2, true, 2, WrittenBefore(2)},
  };
  return cases;
}

zrq::StreamParams LengthFieldParams(const LengthFieldCase& c) {
  zrq::StreamParams p;
  p.bitrate = c.version < 7 ? 128 : 0;
  // Passing p selects the two-argument overload, so the case's own values are applied in one
  // place.
  return LengthFieldParams(c, p);
}

zrq::StreamParams LengthFieldParams(const LengthFieldCase& c, zrq::StreamParams base) {
  base.version = c.version;
  base.lastFrameSamples = c.lastFrameSamples;
  base.blockSize = c.blockSize;
  // This replaces any list that base brought, leaving the case's field as the only damaged one.
  base.lengthFieldDelta = {{c.damaged, c.delta}};
  return base;
}
