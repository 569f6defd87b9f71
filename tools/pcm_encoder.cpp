#include "pcm_encoder.h"
// placeholder until implemented
namespace zrq {
std::string EncodePcm(const std::vector<double>&, const std::vector<double>&, const PcmEncodeOptions&) { return {}; }
}  // namespace zrq
