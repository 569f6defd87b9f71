// SPDX-License-Identifier: BSD-3-Clause
// The record behind a zrq_decoder, and what the C API's files share of it:
// the public calls (zorvex_api.cpp), the error detail (error_detail.cpp) and
// the command line's calls (run_decoder.cpp).
#pragma once

#include <cstdint>
#include <memory>

#include "zorvex.h"
#include "core/feed_input.h"
#include "core/frame_loop.h"
#include "core/input_source.h"
#include "core/seek_index.h"
#include "core/stream_setup.h"

namespace zorvex {

// The tag's texts in UTF-8, which zrq_info points at: each field's 30 (or 4)
// Latin-1 bytes take up to twice as many.
struct TagTexts {
  char Title[61];
  char Artist[61];
  char Album[61];
  char Year[9];
  char Comment[61];
};

// Where a decode ended badly, as the loop stood when it found out.
struct StreamFailure {
  uint32_t Frame;
  uint32_t FrameCount;
  uint32_t BrokenSize;
  uint32_t LengthField;
};

// What the command line keeps of a step of its decode, to go back to when
// the step's samples did not get through: what outlives the stream (the
// output quantizer) and the counts the console shows.
struct StepMark {
  QuantizerState Quant;
  uint64_t ClippedWords;
  uint32_t HandedOut;
};

}  // namespace zorvex

struct zrq_decoder {
  zorvex::DecoderState state;
  zorvex::InputSource source;
  int fd = -1;                  // opened by zrq_open_file, closed by zrq_close
  zorvex::MemoryInput memory;   // zrq_open_memory
  zrq_io io;                    // zrq_open_callbacks
  void* user = nullptr;
  zorvex::FeedInput feed;       // zrq_open_feed: the input pushed so far
  bool fed = false;             // opened by zrq_open_feed
  bool inMemory = false;        // opened by zrq_open_memory: the stream's bytes are at memory.Data
  long long streamStart = -1;   // where the stream starts in a source that can seek
  zorvex::SeekIndex index;      // made by the first seek of a source that can seek
  zorvex::StreamInfo info;
  zrq_info publicInfo;
  zorvex::TagTexts texts;       // what publicInfo's UTF-8 texts point at
  // The header has been read and accepted. A decoder that is fed its input
  // has none at first; a rejected header leaves headerError.
  bool headerRead = false;
  int headerError = 0;
  bool started = false;   // the frame loop runs with the current options
  const zorvex::SampleFrame* pending = nullptr;  // samples of the last step not yet handed out
  uint32_t pendingCount = 0;
  uint64_t position = 0;  // the sample frame the next sample handed out stands for
  // Where the next read starts: beyond position while a forward seek without
  // a seekable source still has samples to decode and drop.
  uint64_t target = 0;
  int error = 0;          // once the stream has ended badly, what every read says
  zorvex::StreamFailure failure{};  // where it did
  // Once a decode has found the stream broken or cut short: which, and from
  // then on publicInfo.length is where.
  int damage = 0;
  zorvex::StreamFailure damageFailure{};
  uint64_t clippedRead = 0;  // saturated words among those the reads delivered
  // The command line's decoders (run_decoder.cpp): their streams are
  // decoded by steps, a range of each as the command line's start and
  // duration give it, and they keep marks of their recent steps.
  bool byCommandLine = false;
  std::unique_ptr<zorvex::StepMark[]> marks;
};

namespace zorvex {

// zrq_decoder's fields set as for a decoder that has read no stream yet,
// except the source, the settings and the output quantizer.
void ClearStreamFields(zrq_decoder* d);

// The C API's code for a header's verdict (a failed read is #ZRQ_EREAD).
int HeaderError(const zrq_decoder* d, HeaderResult result);

// Reads the header and the tag from the source set up in d->source;
// returns the verdict. Accepted, the stream's info is filled with the
// length bound (the caller may find the exact one).
int ReadHeader(zrq_decoder* d);

// What the stream's end or damage, which a step of the loop found, means
// for the decoder: d->error and where (for damage and failed reads), and
// in a source that can seek the length as the decode found it.
void NoteStreamOver(zrq_decoder* d, const FrameStep& step);

// zrq_last_error's detail of an error of the decoder (d may be null).
void DescribeError(const zrq_decoder* d, int error, zrq_error_detail* detail);

// The detail of the calling thread's last open that gave no decoder.
const zrq_error_detail& LastOpenError();

// Reads and seeks the decoder's source through the caller's callbacks.
void UseCallbacks(zrq_decoder* d, const zrq_io& io, void* user);

}  // namespace zorvex
