// SPDX-License-Identifier: BSD-3-Clause
// Types of the zorvex package: the ZRQ decoder of libzorvex in WebAssembly.

/** Always 44100: every ZRQ stream is 44.1 kHz stereo. */
export declare const SAMPLE_RATE: 44100;

/** The library's error codes. */
export declare const ErrorCode: Readonly<{
  /** An argument is out of range (an option value, a seek position). */
  EINVAL: -1;
  /** No memory for the decoder. */
  ENOMEM: -2;
  /** A file cannot be opened (the package reads bytes, so it does not happen here). */
  EOPEN: -3;
  /** Reading the input failed. */
  EREAD: -4;
  /** Not a ZRQ stream of version 4 to 7. */
  EFORMAT: -5;
  /** The stream header holds a value no stream can be decoded with. */
  EHEADER: -6;
  /** A frame of the stream is damaged; what came before it was delivered. */
  EBROKEN: -7;
  /** The input ends inside the stream; what came before was delivered. */
  ETRUNCATED: -8;
  /** The input cannot go back there. */
  ESEEK: -9;
  /** Options are set before the first read or seek. */
  ESTATE: -10;
  /** More input is needed (streaming). */
  EAGAIN: -11;
}>;

export type SampleFormat = 'float32' | 'int32' | 'int16';

/**
 * The sample arrays of a format. They are plain arrays on an ArrayBuffer of
 * their own (never shared, never a view into the WebAssembly memory), so
 * they go straight to AudioBuffer.copyToChannel and to postMessage.
 */
type ArrayOf<F extends SampleFormat> = F extends 'int32'
  ? Int32Array<ArrayBuffer>
  : F extends 'int16'
    ? Int16Array<ArrayBuffer>
    : Float32Array<ArrayBuffer>;

/**
 * The options of the zorvex command line, with its meaning and defaults.
 * `format` chooses the sample arrays: 'int32' the exact 32-bit words,
 * 'float32' (the default) the words / 2^31, 'int16' the upper 16 bits of
 * each word, of 16-bit words unless `bits` says otherwise.
 *
 * Values the library would refuse throw where the decoder is made: a
 * RangeError for a value out of range, a TypeError for one of another kind.
 */
export interface DecoderOptions<F extends SampleFormat = SampleFormat> {
  format?: F;
  /** Extra gain (--scale), default 1. */
  scale?: number;
  /** Lower the gain by the SV7 peak level where it would clip (--clip). */
  clip?: boolean;
  /** Output word length 1 to 32 (--bits), default 24 (16 with format 'int16'). */
  bits?: number;
  /** Dither factor (--dither); without it chosen from the word length. */
  dither?: number;
  /** Noise shaping (--shape). */
  shape?: boolean;
}

/** A trailing tag's fields, as the library reads them: Latin-1, up to the first zero byte, trailing blanks removed. */
export interface ZrqTag {
  title: string;
  artist: string;
  album: string;
  year: string;
  comment: string;
  /** The ID3v1.1 track number, null when the tag has none. */
  track: number | null;
  /** The genre's name; null for a number that names none. */
  genre: string | null;
  /** The tag's genre number (0 to 255), named or not. */
  genreIndex: number;
}

/** What the stream's header and tag say. */
export interface ZrqInfo {
  streamVersion: 4 | 5 | 6 | 7;
  /** Frames of 1152 sample frames. */
  frameCount: number;
  /** Sample frames a whole decode gives; an upper bound when lengthExact is false. */
  length: number;
  /** False for a stream fed in pieces, whose end is not known yet. */
  lengthExact: boolean;
  sampleRate: 44100;
  channels: 2;
  bitrateKbps: number;
  /** The header's profile index, -1 for none. */
  profile: number;
  /** "Standard" and so on; null for none, and for an index (5 to 7) that names none. */
  profileName: string | null;
  intensityStereo: boolean;
  midSide: boolean;
  /** The highest band the frames code, 0 to 31. */
  maxBand: number;
  /** The peak level of an SV7 header (0 to 65535); 0 for SV4 to SV6. */
  peakLevel: number;
  /** The gain that keeps that peak below full scale; 0 when unknown. */
  clipFactor: number;
  /** The trailing tag; null without one (and always for a stream fed in pieces). */
  tag: ZrqTag | null;
}

/**
 * How a damaged or truncated stream ended, as the library tells it: its
 * code and text, where the good samples end, the stream frame, and the
 * command line's message.
 */
export interface ZrqDecodeError {
  code: number;
  message: string;
  /** The sample frame at which the good samples end, counted from the stream's start (seconds: frame / 44100). */
  frame: number;
  /** The stream's frame (of 1152 sample frames, counted from 0 as the command line counts) that is damaged or cut;
   * frames where the input ends in the last frame's count of samples. */
  streamFrame: number;
  /** The frames the stream's header names. */
  frames: number;
  /** A broken frame's size in bits as decoded, and as its length field gives it; null for other errors. */
  decodedSize: number | null;
  storedSize: number | null;
  /** The command line's message: "broken frame 3/8 (decoded size=3775, size in stream=3776)",
   * "stream truncated in frame 5/8". */
  detail: string;
}

/** Samples in planar form: [left, right], as Web Audio wants them. */
export interface ZrqSamples<F extends SampleFormat = 'float32'> {
  channelData: [ArrayOf<F>, ArrayOf<F>];
  /** Sample frames in each channel array. */
  samplesDecoded: number;
  /** Empty, or how the stream ended badly, after the samples given. */
  errors: ZrqDecodeError[];
}

export interface ZrqDecoded<F extends SampleFormat = 'float32'> extends ZrqSamples<F> {
  sampleRate: 44100;
  /** null only while a streamed decode has not yet seen the header. */
  info: ZrqInfo | null;
}

/** An error the library reported, with its code (one of ErrorCode). */
export declare class ZrqError extends Error {
  constructor(message: string, code: number);
  readonly code: number;
}

/** A decoder: whole files with decodeFile, streams in pieces with decode and flush. */
export declare class ZrqDecoder<F extends SampleFormat = 'float32'> {
  /** Throws a RangeError or TypeError for options the library would refuse. */
  constructor(options?: DecoderOptions<F>);
  /** Resolves when the decoder can be used; rejects with the library's ZrqError if it refuses the options. */
  readonly ready: Promise<void>;
  /** Decodes a whole stream in memory. Throws a ZrqError for input that is no ZRQ stream. */
  decodeFile(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): ZrqDecoded<F> & { info: ZrqInfo };
  /** Takes the next piece of a stream; gives the samples ready so far. */
  decode(chunk: Uint8Array | ArrayBuffer | ArrayBufferView): ZrqDecoded<F>;
  /** Ends the stream fed with decode: what remains, and any error. */
  flush(): ZrqDecoded<F>;
  /** Forgets the stream begun with decode. */
  reset(): void;
  /** The size of the decoder's WebAssembly memory in bytes (it only grows). */
  readonly memoryBytes: number;
  /** Frees the decoder's memory; using it afterwards throws. */
  free(): void;
}

/**
 * ZrqDecoder in a Web Worker (a worker thread in Node.js): the same methods, as Promises. The worker
 * is made from a Blob URL (a Content-Security-Policy must allow worker-src blob:) and given the
 * WebAssembly module the page compiled once.
 */
export declare class ZrqDecoderWebWorker<F extends SampleFormat = 'float32'> {
  /** Throws a RangeError or TypeError for options the library would refuse. */
  constructor(options?: DecoderOptions<F>);
  /** Resolves when the worker runs; rejects when it cannot start or the library refuses the options. */
  readonly ready: Promise<void>;
  decodeFile(bytes: Uint8Array | ArrayBuffer | ArrayBufferView): Promise<ZrqDecoded<F> & { info: ZrqInfo }>;
  decode(chunk: Uint8Array | ArrayBuffer | ArrayBufferView): Promise<ZrqDecoded<F>>;
  flush(): Promise<ZrqDecoded<F>>;
  reset(): Promise<void>;
  /** Ends the worker; later calls reject. */
  free(): Promise<void>;
}

/** A stream in memory, read in pieces, with exact seeking. */
export declare class ZrqFile<F extends SampleFormat = 'float32'> {
  /** The bytes are read where they are, not copied: leave them unchanged while the file is open. */
  static open<F extends SampleFormat = 'float32'>(
    bytes: Uint8Array | ArrayBuffer | ArrayBufferView,
    options?: DecoderOptions<F>,
  ): Promise<ZrqFile<F>>;
  private constructor();
  readonly info: ZrqInfo;
  readonly sampleRate: 44100;
  /**
   * Makes the next read start at this sample frame (not seconds: frame = seconds * 44100); what follows
   * equals a whole decode from there. Any finite number, rounded down, kept within 0 and info.length.
   */
  seek(frame: number): void;
  /** Seeks to the sample frame nearest to a time in seconds, as the command line's --start does. */
  seekSeconds(seconds: number): void;
  /** The sample frame the next read starts at. */
  tell(): number;
  /** Up to `frames` sample frames (default 16384); samplesDecoded 0 at the end. */
  read(frames?: number): ZrqSamples<F>;
  /** Frees the decoder's memory; using it afterwards throws. */
  free(): void;
  close(): void;
}
