// SPDX-License-Identifier: BSD-3-Clause
// The decoding core, as the command line and the C API use it.
//
// The layers, from the bottom up; each folder includes only its own headers
// and those of the layers below it (tests/layering checks this):
//
//   platform/  what differs between POSIX and Windows: files by descriptor
//              with UTF-8 names and 64-bit offsets, views of whole files,
//              file identity, the terminal check, binary standard streams,
//              the interrupt handler, path separators, error texts, UTF-8
//              arguments, the floating-point environment
//   util/      compiler helpers: forced inlining, vector types
//   format/    the format's fixed facts and tables: frame and ring geometry,
//              frame syntax bounds, quantizer classes, Huffman code lists
//   decoder_state.h   the record one decoder works on
//   stream/    bits and bytes of a stream: bit reader, header, trailing tag
//   frame/     frame parsing: Huffman decoding tables, SV7 and SV4-SV6
//              parsers, the sample-section kernels
//   recon/     reconstruction: dequantization, requantization and stereo,
//              synthesis filterbank, output quantizer, their kernels
//   output/    WAVE, AIFF and raw containers
//   core/      what drives a decode: inputs, stream setup, the frame loop,
//              stream length, the seek index, the kernel table, the settings
//   api/       the C API (include/zorvex.h), and api/run_decoder.h, the
//              few calls of the command line's own
//   frontend/  the command line, a client of the API
//
// api/ uses the core through core/ (and stream/ for the tag's and the
// profile's texts); frontend/ sees nothing of the decoder but the API's two
// headers, even through the headers it includes, and output/ for the
// containers. platform/ is used by the layers that touch files, the clock
// and the console (output/, core/, api/, frontend/ and main.cpp) and by none
// of the decoding layers.
#pragma once

#include "decoder_state.h"

namespace zorvex {

}  // namespace zorvex
