// The frame syntax shared by SV4, SV5 and SV6 streams.
#pragma once

// Parses one frame into the frame data. Returns false when differential
// scale-factor coding has left the range -4..127 that only damaged streams
// leave (parsing stops at once; the frame loop treats the frame as broken).
bool ParseFrameSV4();
