// SPDX-License-Identifier: BSD-3-Clause
// The C API over the decoding core: a decoder record per zrq_decoder, the
// frame loop driven by the reads, and the samples of each step handed out in
// whatever amounts the caller asks for.
#include "zorvex.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "api/decoder_record.h"
#include "core/feed_input.h"
#include "core/frame_loop.h"
#include "core/input_source.h"
#include "core/kernel_table.h"
#include "core/seek_index.h"
#include "core/settings.h"
#include "core/stream_length.h"
#include "core/stream_setup.h"
#include "platform/file_io.h"
#include "platform/file_view.h"
#include "stream/stream_header.h"
#include "stream/trailing_tag.h"

// The C API's own helpers have internal linkage; what they use of the core
// lives in namespace zorvex.
using namespace zorvex;

namespace {

// Sample words scaled to -1.0 .. 1.0.
constexpr float kWordToFloat = 1.0f / 2147483648.0f;

}  // namespace

// A program built against the 0.2 header reads the structure as it was: the
// fields since 0.3 took the reserved room's place, which keeps its size.
static_assert(offsetof(zrq_info, profile_name) == offsetof(zrq_info, genre_label) + sizeof(const char*));
static_assert(sizeof(zrq_info) == ((offsetof(zrq_info, genre_label) + sizeof(const char*) + 64 + alignof(zrq_info) - 1) /
                                   alignof(zrq_info) * alignof(zrq_info)));

namespace {

long ReadCallback(void* user, void* buffer, size_t n) {
  zrq_decoder* d = static_cast<zrq_decoder*>(user);
  const long got = d->io.read(d->user, buffer, n);
  // Any negative value is an error, whatever the number.
  return got < 0 ? -1 : got;
}

long long SeekCallback(void* user, long long offset, int whence) {
  zrq_decoder* d = static_cast<zrq_decoder*>(user);
  return d->io.seek(d->user, offset, whence);
}

bool CanSeek(const zrq_decoder* d) { return d->source.Seek != nullptr && d->streamStart >= 0; }

// The gain from the options, and the loop from the start of the stream with
// skipCount decoded samples to pass over. The output quantizer starts afresh,
// as for a decoder just opened: every decode, and every seek, has the noise
// of a whole decode from the stream's start.
void StartLoop(zrq_decoder* d, uint32_t skipCount) {
  RestartFramesAt(d->state, d->info, skipCount);
  d->started = true;
  d->pending = nullptr;
  d->pendingCount = 0;
  d->error = 0;
}

// The tag's field as text, for the info to point at.
const char* FieldText(const char* field, size_t size, char* out) {
  TagFieldText(field, size, out);
  return out;
}

void FillPublicInfo(zrq_decoder* d, uint64_t length, bool exact) {
  const StreamInfo& in = d->info;
  zrq_info& out = d->publicInfo;
  std::memset(&out, 0, sizeof out);
  out.stream_version = int(in.StreamVersion);
  out.frame_count = in.Header.FrameCount;
  out.length = length;
  out.length_exact = exact;
  out.sample_rate = kSampleRate;
  out.channels = 2;
  out.bitrate_kbps = in.Bitrate;
  out.profile = in.Header.ProfileIndex;
  out.profile_label = ProfileLabel(in.Header.ProfileIndex);
  out.profile_name = ProfileName(in.Header.ProfileIndex);
  out.intensity_stereo = d->state.Stream.IsStereo;
  out.mid_side = d->state.Stream.MsStereo;
  out.max_band = d->state.Stream.MaxBand;
  out.peak_level = int(in.Header.PeakLevel);
  out.clip_factor = in.Header.ClipFactor;
  out.has_tag = in.HasTag;
  out.track = -1;
  out.genre_index = -1;
  if (in.HasTag) {
    const TrailingTag& t = in.Tag;
    std::memcpy(out.title, t.Title, sizeof out.title);
    std::memcpy(out.artist, t.Artist, sizeof out.artist);
    std::memcpy(out.album, t.Album, sizeof out.album);
    std::memcpy(out.year, t.Year, sizeof out.year);
    std::memcpy(out.comment, t.Comment, sizeof out.comment);
    out.track = t.Track;
    out.genre_label = t.GenreName;
    // A genre byte of no known genre (255 in most tags) names none.
    out.genre = t.GenreIndex >= 0 ? t.GenreName : nullptr;
    out.genre_index = t.GenreByte;
    TagTexts& x = d->texts;
    out.title_utf8 = FieldText(t.Title, sizeof t.Title - 1, x.Title);
    out.artist_utf8 = FieldText(t.Artist, sizeof t.Artist - 1, x.Artist);
    out.album_utf8 = FieldText(t.Album, sizeof t.Album - 1, x.Album);
    out.year_utf8 = FieldText(t.Year, sizeof t.Year - 1, x.Year);
    out.comment_utf8 = FieldText(t.Comment, sizeof t.Comment - 1, x.Comment);
  }
}

// The bound on the length where it is not looked for: for SV4 and SV5 what
// the header promises, for SV6 and SV7 whole frames.
uint64_t LengthBound(zrq_decoder* d) {
  const uint32_t frames = d->info.Header.FrameCount;
  if (d->state.Stream.StreamVersion < 6) return WholeStreamLength(d->state.Stream.StreamVersion, frames, 0);
  return uint64_t(frames) * kSamplesPerFrame;
}

// What an accepted header gives: the length (a bound, unless `exact`), the
// band limits for max_band, the public info.
void AcceptHeader(zrq_decoder* d, uint64_t length, bool exact) {
  StartFramesAt(d->state, d->info, 1.0, DecoderDelay, kNoSampleLimit, FramePass::Decode);
  FillPublicInfo(d, length, exact);
  d->headerRead = true;
}

// The exact length of the stream in a source that can seek, from the
// frames' length fields after a check of the first frames (found broken or
// cut short only where these show it; see core/stream_length.h), without
// disturbing the decode. The fields are looked at where they are in memory,
// the caller's bytes or a file's mapped for the purpose; from any other
// source they are read. *exact is false when a read of the source failed on
// the way: *length is the bound then.
int MeasureLength(zrq_decoder* d, uint64_t* length, bool* exact) {
  const DecoderState& s = d->state;
  *exact = true;
  // A file is opened at its first byte, where its stream starts.
  FileView view;
  const bool mapped = !d->inMemory && d->fd >= 0 && s.Stream.BlockSize == 1 && MapFile(d->fd, &view);
  const uint8_t* bytes = d->inMemory ? d->memory.Data : view.Data;
  const uint64_t size = d->inMemory ? d->memory.Size : view.Size;
  const ApartLength found = MeasureLengthApart(s, d->info, d->streamStart, bytes, size, length);
  if (mapped) UnmapFile(view);
  switch (found) {
    case ApartLength::Found: return ZRQ_OK;
    case ApartLength::ReadFailed: break;
    case ApartLength::SeekFailed: return ZRQ_ESEEK;
    case ApartLength::NoMemory: return ZRQ_ENOMEM;
  }
  *exact = false;
  *length = LengthBound(d);
  return ZRQ_OK;
}

// A fed decoder reads its header once enough input has arrived.
void TryFedHeader(zrq_decoder* d) {
  if (d->headerRead || d->headerError != 0 || !FeedCoversHeader(d->feed, d->state.Reader)) return;
  d->headerError = HeaderError(d, ReadStreamStart(d->state, -1, &d->info));
  if (d->headerError != 0) {
    FreeFeed(d->feed);
    return;
  }
  AcceptHeader(d, LengthBound(d), false);
}

// For calls that need the header: ZRQ_OK once it is in, ZRQ_EAGAIN while a
// fed decoder waits for it, the verdict on a rejected one.
int HeaderState(const zrq_decoder* d) {
  if (d->headerRead) return ZRQ_OK;
  return d->headerError != 0 ? d->headerError : ZRQ_EAGAIN;
}

// Reads the header and tag and finds the length; the loop starts at the first
// read. Where the source can seek, the length follows from the frames'
// length fields (MeasureLength), unless the caller asks for the bound alone.
// A source that cannot seek gives the bound.
int OpenDecoder(zrq_decoder* d, unsigned flags) {
  PrepareDecoderState(d->state);
  if (const int error = ReadHeader(d)) return error;
  if (CanSeek(d) && !(flags & ZRQ_OPEN_BOUND_ONLY)) {
    uint64_t length;
    bool exact;
    if (const int error = MeasureLength(d, &length, &exact)) return error;
    d->publicInfo.length = length;
    d->publicInfo.length_exact = exact;
  }
  return ZRQ_OK;
}

// Why the calling thread's last open that gave no decoder failed.
thread_local zrq_error_detail LastOpenFailure{};

// An open that gives no decoder: its reason, for *error and for
// zrq_last_error(NULL, ...). errno stays as the failure left it.
zrq_decoder* OpenFailed(zrq_decoder* d, int result, int* error) {
  const int saved = errno;
  DescribeError(d, result, &LastOpenFailure);
  zrq_close(d);
  if (error) *error = result;
  errno = saved;
  return nullptr;
}

zrq_decoder* FinishOpen(zrq_decoder* d, unsigned flags, int* error) {
  if (flags & ~unsigned(ZRQ_OPEN_BOUND_ONLY)) return OpenFailed(d, ZRQ_EINVAL, error);
  const int result = OpenDecoder(d, flags);
  if (result != ZRQ_OK) return OpenFailed(d, result, error);
  if (error) *error = ZRQ_OK;
  return d;
}

zrq_decoder* NewDecoder(int* error) {
  zrq_decoder* d = new (std::nothrow) zrq_decoder();
  if (!d) OpenFailed(nullptr, ZRQ_ENOMEM, error);
  return d;
}

// Outcomes of NextSamples besides ZRQ_EAGAIN.
constexpr int kSamplesReady = 1;
constexpr int kStreamOver = 0;

// The next step's samples, when the last ones are handed out: kSamplesReady,
// kStreamOver at the end of the stream (d->error then says how it ended), or
// ZRQ_EAGAIN where a fed decoder needs more input for the next step.
int NextSamples(zrq_decoder* d) {
  while (d->pendingCount == 0) {
    if (d->error != 0) return kStreamOver;
    if (d->fed && !FeedCoversNextStep(d->feed, d->state.Reader)) return ZRQ_EAGAIN;
    const FrameStep step = DecodeStep(d->state);
    d->pending = step.Samples;
    d->pendingCount = step.Count;
    if (step.Kind == StepKind::Frame || step.Kind == StepKind::Tail) continue;
    if (d->pendingCount != 0) break;
    NoteStreamOver(d, step);
    return kStreamOver;
  }
  return kSamplesReady;
}

// Decodes and drops what lies before the target of a forward seek; a stream
// that ends before it leaves nothing to read. ZRQ_EAGAIN where a fed decoder
// needs more input first.
int DropToTarget(zrq_decoder* d) {
  while (d->position < d->target) {
    const int next = NextSamples(d);
    if (next == ZRQ_EAGAIN) return next;
    if (next == kStreamOver) {
      d->position = d->target;
      break;
    }
    uint64_t n = d->pendingCount;
    if (n > d->target - d->position) n = d->target - d->position;
    d->pending += n;
    d->pendingCount -= uint32_t(n);
    d->position += n;
  }
  return ZRQ_OK;
}

// Hands out up to `frames` sample frames through put(first, count, at),
// counting the saturated words among them. Where the caller's memory holds
// the words as the decoder makes them (`words`, room for `frames`), a whole
// frame that fits is made there, and put is left out for it.
template <typename Put>
long ReadFrames(zrq_decoder* d, size_t frames, Put put, SampleFrame* words = nullptr) {
  if (!d) return ZRQ_EINVAL;
  if (const int header = HeaderState(d)) return header;
  if (!d->started) StartLoop(d, DecoderDelay);
  if (const int dropping = DropToTarget(d)) return dropping;
  size_t done = 0;
  int next = kSamplesReady;
  while (done < frames) {
    const bool inPlace = words && d->pendingCount == 0 && frames - done >= kSamplesPerFrame &&
                         NextStepHandsOutWholeFrame(d->state);
    if (inPlace) SetReconstructionTarget(d->state, words + done);
    next = NextSamples(d);
    if (inPlace) SetReconstructionTarget(d->state, nullptr);
    if (next != kSamplesReady) break;
    size_t n = d->pendingCount;
    if (n > frames - done) n = frames - done;
    // Words made in place need no copy.
    if (!inPlace || d->pending != words + done) put(d->pending, n, done);
    // The words are those of the latest reconstruction, whose clipping map
    // marks them by their place in it.
    d->clippedRead += ClippedWordsIn(d->state.Quant, uint32_t(d->pending - LatestReconstruction(d->state)),
                                     uint32_t(n));
    d->pending += n;
    d->pendingCount -= uint32_t(n);
    done += n;
    d->position += n;
  }
  d->target = d->position;
  if (done == 0 && next == ZRQ_EAGAIN) return ZRQ_EAGAIN;
  if (done == 0 && d->error != 0) return d->error;
  return long(done);
}

// The kernels' name as zrq_kernel_name gives it: the table's, in lower case,
// with "-" for the "+" that joins two sets ("AVX2+FMA" is "avx2-fma").
struct KernelName {
  char Text[32];
  KernelName() {
    const char* name = BestKernels().Name;
    size_t n = 0;
    for (; name[n] != 0 && n + 1 < sizeof Text; ++n) {
      const char c = name[n];
      Text[n] = c == '+' ? '-' : (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
    }
    Text[n] = 0;
  }
};

}  // namespace

namespace zorvex {

void UseCallbacks(zrq_decoder* d, const zrq_io& io, void* user) {
  d->io = io;
  d->user = user;
  d->source.Read = ReadCallback;
  d->source.Seek = io.seek ? SeekCallback : nullptr;
  d->source.User = d;
}

void ClearStreamFields(zrq_decoder* d) {
  FreeSeekIndex(d->index);
  d->index = SeekIndex{};
  d->streamStart = -1;
  d->headerRead = false;
  d->headerError = 0;
  d->started = false;
  d->pending = nullptr;
  d->pendingCount = 0;
  d->position = 0;
  d->target = 0;
  d->error = 0;
  d->failure = StreamFailure{};
  d->damage = 0;
  d->damageFailure = StreamFailure{};
  d->clippedRead = 0;
}

int HeaderError(const zrq_decoder* d, HeaderResult result) {
  if (d->state.Reader.ReadFailed) return ZRQ_EREAD;
  switch (result) {
    case HeaderResult::Accepted: return ZRQ_OK;
    case HeaderResult::BadMaxBand:
    case HeaderResult::BadBlockSize: return ZRQ_EHEADER;
    case HeaderResult::BadVersion: break;
  }
  return ZRQ_EFORMAT;
}

int ReadHeader(zrq_decoder* d) {
  if (d->source.Seek) d->streamStart = d->source.Seek(d->source.User, 0, SEEK_CUR);
  d->headerError = HeaderError(d, OpenStream(d->state, d->source, &d->info));
  if (d->headerError != 0) return d->headerError;
  AcceptHeader(d, LengthBound(d), false);
  return ZRQ_OK;
}

// The stream's end or damage is where the decode found it: in a source that
// can seek the length is what the decode really yields from then on. (A
// failed read says nothing of the stream. A source without seek and a fed
// decoder keep their bound, as they always have.)
void NoteStreamOver(zrq_decoder* d, const FrameStep& step) {
  const FrameLoopState& loop = d->state.Loop;
  if (step.Kind != StepKind::End) {
    d->error = d->state.Reader.ReadFailed ? ZRQ_EREAD : step.Kind == StepKind::Broken ? ZRQ_EBROKEN : ZRQ_ETRUNCATED;
    d->failure = {loop.Frame, loop.FrameCount, loop.BrokenSize, loop.LengthField};
  }
  if (!CanSeek(d) || d->error == ZRQ_EREAD) return;
  uint64_t length;
  if (step.Kind == StepKind::End) {
    length = WholeStreamLength(d->state.Stream.StreamVersion, loop.FrameCount, loop.LastFrameSamples);
  } else {
    d->damage = d->error;
    d->damageFailure = d->failure;
    length = LengthBeforeDamage(loop.FrameCount, loop.Frame);
  }
  d->publicInfo.length = length;
  d->publicInfo.length_exact = 1;
}

const zrq_error_detail& LastOpenError() { return LastOpenFailure; }

}  // namespace zorvex

extern "C" {

zrq_decoder* zrq_open_file(const char* path, int* error) { return zrq_open_file_ex(path, 0, error); }

zrq_decoder* zrq_open_file_ex(const char* path, unsigned flags, int* error) {
  if (!path) return OpenFailed(nullptr, ZRQ_EINVAL, error);
  zrq_decoder* d = NewDecoder(error);
  if (!d) return nullptr;
  // The name is UTF-8 on every system; a directory fails with EISDIR.
  d->fd = OpenInputFile(path);
  if (d->fd < 0) return OpenFailed(d, ZRQ_EOPEN, error);
  d->source = FdInputSource(d->fd);
  return FinishOpen(d, flags, error);
}

zrq_decoder* zrq_open_memory(const void* data, size_t size, int* error) {
  return zrq_open_memory_ex(data, size, 0, error);
}

zrq_decoder* zrq_open_memory_ex(const void* data, size_t size, unsigned flags, int* error) {
  if (!data && size != 0) return OpenFailed(nullptr, ZRQ_EINVAL, error);
  zrq_decoder* d = NewDecoder(error);
  if (!d) return nullptr;
  d->memory = {static_cast<const uint8_t*>(data), size, 0};
  d->inMemory = true;
  d->source = MemoryInputSource(&d->memory);
  return FinishOpen(d, flags, error);
}

zrq_decoder* zrq_open_callbacks(const zrq_io* io, void* user, int* error) {
  return zrq_open_callbacks_ex(io, user, 0, error);
}

zrq_decoder* zrq_open_callbacks_ex(const zrq_io* io, void* user, unsigned flags, int* error) {
  if (!io || !io->read) return OpenFailed(nullptr, ZRQ_EINVAL, error);
  zrq_decoder* d = NewDecoder(error);
  if (!d) return nullptr;
  UseCallbacks(d, *io, user);
  return FinishOpen(d, flags, error);
}

zrq_decoder* zrq_open_feed(int* error) {
  zrq_decoder* d = NewDecoder(error);
  if (!d) return nullptr;
  d->fed = true;
  d->source = FeedInputSource(&d->feed);
  PrepareDecoderState(d->state);
  BeginStream(d->state, d->source);
  if (error) *error = ZRQ_OK;
  return d;
}

int zrq_feed(zrq_decoder* d, const void* data, size_t size) {
  if (!d || !d->fed || (!data && size != 0) || d->feed.Ended) return ZRQ_EINVAL;
  if (d->headerError != 0) return d->headerError;
  if (!AppendFeed(d->feed, data, size)) return ZRQ_ENOMEM;
  TopUpRing(d->state.Reader);
  TryFedHeader(d);
  return d->headerError;
}

int zrq_feed_end(zrq_decoder* d) {
  if (!d || !d->fed) return ZRQ_EINVAL;
  if (!d->feed.Ended) {
    EndFeed(d->feed, d->state.Reader);
    TryFedHeader(d);
  }
  return d->headerError;
}

void zrq_close(zrq_decoder* d) {
  if (!d) return;
  if (d->fd >= 0) CloseFd(d->fd);
  FreeFeed(d->feed);
  FreeSeekIndex(d->index);
  delete d;
}

int zrq_get_info(const zrq_decoder* d, zrq_info* info) {
  if (!d || !info) return ZRQ_EINVAL;
  if (const int header = HeaderState(d)) return header;
  *info = d->publicInfo;
  return ZRQ_OK;
}

int zrq_find_length(zrq_decoder* d) {
  if (!d) return ZRQ_EINVAL;
  if (const int header = HeaderState(d)) return header;
  if (d->publicInfo.length_exact) return ZRQ_OK;
  if (!CanSeek(d)) return ZRQ_ESEEK;
  uint64_t length;
  bool exact;
  if (const int error = MeasureLength(d, &length, &exact)) return error;
  if (!exact) return ZRQ_EREAD;
  d->publicInfo.length = length;
  d->publicInfo.length_exact = 1;
  return ZRQ_OK;
}

int zrq_set_option(zrq_decoder* d, int option, double value) {
  if (!d) return ZRQ_EINVAL;
  if (d->started) return ZRQ_ESTATE;
  Setting setting;
  switch (option) {
    case ZRQ_OPT_SCALE: setting = Setting::Scale; break;
    case ZRQ_OPT_CLIP: setting = Setting::ClipPrevention; break;
    case ZRQ_OPT_BITS: setting = Setting::OutputBits; break;
    case ZRQ_OPT_DITHER: setting = Setting::DitherFactor; break;
    case ZRQ_OPT_SHAPE: setting = Setting::NoiseShaping; break;
    default: return ZRQ_EINVAL;
  }
  return ApplySetting(d->state, setting, value) ? ZRQ_OK : ZRQ_EINVAL;
}

long zrq_read_s32(zrq_decoder* d, int32_t* interleaved, size_t frames) {
  if (!interleaved && frames != 0) return ZRQ_EINVAL;
  static_assert(sizeof(SampleFrame) == 2 * sizeof(int32_t) && alignof(SampleFrame) <= alignof(int32_t));
  return ReadFrames(
      d, frames,
      [&](const SampleFrame* from, size_t n, size_t at) {
        std::memcpy(interleaved + 2 * at, from, n * sizeof(SampleFrame));
      },
      reinterpret_cast<SampleFrame*>(interleaved));
}

long zrq_read_float(zrq_decoder* d, float* interleaved, size_t frames) {
  if (!interleaved && frames != 0) return ZRQ_EINVAL;
  return ReadFrames(d, frames, [&](const SampleFrame* from, size_t n, size_t at) {
    float* out = interleaved + 2 * at;
    for (size_t i = 0; i < n; ++i) {
      out[2 * i] = float(from[i].L) * kWordToFloat;
      out[2 * i + 1] = float(from[i].R) * kWordToFloat;
    }
  });
}

int zrq_seek(zrq_decoder* d, uint64_t frame) {
  if (!d) return ZRQ_EINVAL;
  if (CanSeek(d)) {
    // A decode from the start would end at the damage found before, never
    // getting there.
    const bool beyondDamage = d->damage != 0 && frame >= d->publicInfo.length;
    if (!beyondDamage) {
      if (d->index.Interval == 0 && !MakeSeekIndex(d->index, d->state, d->info)) return ZRQ_ENOMEM;
      if (!SeekFrames(d->state, d->info, d->index, d->streamStart, frame)) return ZRQ_ESEEK;
    }
    d->started = true;
    d->pending = nullptr;
    d->pendingCount = 0;
    d->error = beyondDamage ? d->damage : 0;
    if (beyondDamage) d->failure = d->damageFailure;
    d->position = d->target = frame;
    return ZRQ_OK;
  }
  // Forward through a source that cannot seek: decode and drop. A fed
  // decoder keeps the target while it waits for input; the next seek or
  // read goes on towards it.
  if (frame < d->position) return ZRQ_ESEEK;
  d->target = frame;
  if (const int header = HeaderState(d)) return header;
  if (!d->started) StartLoop(d, DecoderDelay);
  return DropToTarget(d);
}

uint64_t zrq_tell(const zrq_decoder* d) { return d ? d->target : 0; }

const char* zrq_strerror(int error) {
  switch (error) {
    case ZRQ_OK: return "no error";
    case ZRQ_EINVAL: return "invalid argument";
    case ZRQ_ENOMEM: return "out of memory";
    case ZRQ_EOPEN: return "the file cannot be opened";
    case ZRQ_EREAD: return "reading the input failed";
    case ZRQ_EFORMAT: return "not a ZRQ stream of version 4 to 7";
    case ZRQ_EHEADER: return "the stream header holds values no stream can be decoded with";
    case ZRQ_EBROKEN: return "a frame of the stream is damaged";
    case ZRQ_ETRUNCATED: return "the input ends inside the stream";
    case ZRQ_ESEEK: return "the input cannot go back to that position";
    case ZRQ_ESTATE: return "options are set before the first read or seek";
    case ZRQ_EAGAIN: return "more input is needed: feed it and call again";
    default: return "unknown error";
  }
}

const char* zrq_version(void) { return ZORVEX_VERSION_STRING; }

const char* zrq_kernel_name(void) {
  static const KernelName name;
  return name.Text;
}

int zrq_last_error(const zrq_decoder* d, zrq_error_detail* detail) {
  if (!d) {
    if (detail) *detail = LastOpenError();
    return LastOpenError().error;
  }
  const int error = d->error != 0 ? d->error : d->headerError;
  if (detail) DescribeError(d, error, detail);
  return error;
}

uint64_t zrq_clipped_words(const zrq_decoder* d) {
  if (!d) return 0;
  return d->byCommandLine ? d->state.Loop.ClippedWords : d->clippedRead;
}

}  // extern "C"
