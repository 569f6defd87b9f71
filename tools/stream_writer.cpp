#include "stream_writer.h"
// placeholder until implemented
namespace zrq {
BandLimits StreamBandLimits(const StreamParams&) { return {31, 32}; }
std::string WriteStream(const StreamParams&, const std::vector<FrameData>&) { return {}; }
std::string FrameBodyBits(const StreamParams&, const FrameData&, const int16_t (&)[32][2]) { return {}; }
}  // namespace zrq
