// SPDX-License-Identifier: BSD-3-Clause
// The decoders of the package, written as one function that refers to
// nothing outside itself: index.js and node.js call it with the emscripten
// loader, and a worker runs its text (Function.prototype.toString) with the
// loader's text, so that a worker can be made from a Blob URL, on any origin
// and with any bundler, and is handed the module already compiled instead of
// a second copy of the WebAssembly. Whatever this function uses comes from
// its arguments or the global scope; it must not use syntax a bundler would
// rewrite with a helper of its own (class fields, private members).
//
// Every decoder object owns a WebAssembly instance of its own (the compiled
// module is shared): its memory holds one decoder record and small buffers,
// it goes away with free(), and a fault in one decoder cannot touch another.
export function defineZorvex(createZorvexModule, compressedWasm) {
  const SAMPLE_RATE = 44100;

  // The library's error codes (zorvex.h).
  const ErrorCode = Object.freeze({
    EINVAL: -1,
    ENOMEM: -2,
    EOPEN: -3,
    EREAD: -4,
    EFORMAT: -5,
    EHEADER: -6,
    EBROKEN: -7,
    ETRUNCATED: -8,
    ESEEK: -9,
    ESTATE: -10,
    EAGAIN: -11,
  });

  const FORMATS = { int32: 0, float32: 1, int16: 2 };
  const ARRAYS = { int32: Int32Array, float32: Float32Array, int16: Int16Array };

  // The options, applied in the order the command line's switches take effect
  // in when written as --scale S --clip --bits N --dither D --shape.
  const OPTIONS = [
    ['scale', 1],
    ['clip', 2],
    ['bits', 3],
    ['dither', 4],
    ['shape', 5],
  ];

  // Sample frames moved out of the module's memory at a time.
  const CHUNK_FRAMES = 16384;
  // Bytes of a piece of input handed to a fed decoder at a time; the samples
  // they make are taken out before the next, so the decoder holds little.
  const FEED_BYTES = 65536;

  /** An error the library reported; `code` is one of ErrorCode. */
  class ZrqError extends Error {
    constructor(message, code) {
      super(message);
      this.name = 'ZrqError';
      this.code = code;
    }
  }

  // The values the library takes (its settings refuse the rest): gains and
  // dither factors finite in single precision, 1 to 32 bits, switches on or
  // off. Checked here so that a decoder with a wrong option fails where it is
  // made; the library's verdict is asked for too, before `ready` resolves.
  const ACCEPTS = {
    scale: ['a number finite in single precision', (v) => typeof v === 'number' && Number.isFinite(Math.fround(v))],
    clip: ['true or false', (v) => typeof v === 'boolean' || v === 0 || v === 1],
    bits: ['a whole number from 1 to 32', (v) => Number.isInteger(v) && v >= 1 && v <= 32],
    dither: ['a number finite in single precision', (v) => typeof v === 'number' && Number.isFinite(Math.fround(v))],
    shape: ['true or false', (v) => typeof v === 'boolean' || v === 0 || v === 1],
  };

  // A value as an error message shows it: texts quoted.
  function shown(value) {
    return typeof value === 'string' ? JSON.stringify(value) : String(value);
  }

  function checkOptions(options) {
    if (options === undefined || options === null) options = {};
    if (typeof options !== 'object') throw new TypeError('zorvex: options must be an object');
    const format = options.format ?? 'float32';
    if (!(format in FORMATS)) {
      throw new TypeError(`zorvex: format must be 'float32', 'int32' or 'int16', not ${JSON.stringify(format)}`);
    }
    for (const key of Object.keys(options)) {
      if (key !== 'format' && !(key in ACCEPTS)) throw new TypeError(`zorvex: unknown option ${JSON.stringify(key)}`);
    }
    // 16-bit samples are the top halves of 16-bit words, unless bits says
    // otherwise: the default 24-bit words would lose their low byte unrounded.
    const given = format === 'int16' && options.bits === undefined ? { ...options, bits: 16 } : options;
    const values = [];
    for (const [name, id] of OPTIONS) {
      const value = given[name];
      if (value === undefined) continue;
      const [what, accepts] = ACCEPTS[name];
      if (!accepts(value)) {
        const Type = typeof value === 'number' ? RangeError : TypeError;
        throw new Type(`zorvex: option ${name} must be ${what}, not ${shown(value)}`);
      }
      values.push([name, id, Number(value)]);
    }
    return { format, values };
  }

  function asBytes(data, what) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    throw new TypeError(`zorvex: ${what} must be a Uint8Array, an ArrayBuffer or another typed array`);
  }

  // The module, compiled once per thread from the deflated bytes inlined in
  // dist/zorvex_wasm.js; a worker is given the compiled module instead.
  let compiled = null;

  function base64Bytes(text) {
    if (typeof atob === 'function') {
      const binary = atob(text);
      const bytes = new Uint8Array(binary.length);
      for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
      return bytes;
    }
    return new Uint8Array(Buffer.from(text, 'base64'));
  }

  async function inflate(bytes) {
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    return new Uint8Array(await new Response(stream).arrayBuffer());
  }

  function compiledModule() {
    if (!compiled) {
      if (compressedWasm === null) return Promise.reject(new Error('zorvex: this worker was given no module'));
      compiled = inflate(base64Bytes(compressedWasm)).then((bytes) => WebAssembly.compile(bytes));
      compiled.catch(() => {
        compiled = null;
      });
    }
    return compiled;
  }

  function useModule(module) {
    if (!(module instanceof WebAssembly.Module)) throw new TypeError('zorvex: a worker needs the compiled module');
    compiled = Promise.resolve(module);
  }

  // The byte sources the module reads through its callbacks; a number each.
  let nextSource = 1;

  // One WebAssembly instance with the helpers the decoders need.
  class Engine {
    static async create() {
      const module = await compiledModule();
      const sources = new Map();
      const wasm = await createZorvexModule({
        instantiateWasm(imports, receive) {
          WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
          return {};
        },
        // Called from the library's reads and seeks: copy bytes into its
        // memory, move the position. They never throw into the module.
        zorvexSourceRead(id, pointer, size) {
          const source = sources.get(id);
          if (!source) return -1;
          const n = Math.max(0, Math.min(size, source.bytes.length - source.position));
          if (n > 0) {
            wasm.HEAPU8.set(source.bytes.subarray(source.position, source.position + n), pointer);
            source.position += n;
          }
          return n;
        },
        zorvexSourceSeek(id, offset, whence) {
          const source = sources.get(id);
          if (!source) return -1;
          const base = whence === 0 ? 0 : whence === 1 ? source.position : whence === 2 ? source.bytes.length : NaN;
          const position = base + offset;
          if (!(position >= 0)) return -1;
          source.position = position;
          return position;
        },
      });
      return new Engine(wasm, sources);
    }

    constructor(wasm, sources) {
      this.wasm = wasm;
      this.sources = sources;
      // Scratch: an error code, the facts as 16 doubles and 7 text pointers
      // (an error's detail takes 7 doubles and a pointer of that room), and
      // the planar sample buffers.
      this.scratch = wasm._malloc(8 + 16 * 8 + 7 * 4);
      this.left = wasm._malloc(CHUNK_FRAMES * 4);
      this.right = wasm._malloc(CHUNK_FRAMES * 4);
      if (!this.scratch || !this.left || !this.right) throw new ZrqError(this.strerror(ErrorCode.ENOMEM), ErrorCode.ENOMEM);
    }

    strerror(code) {
      return this.text(this.wasm._zrq_strerror(code));
    }

    // A zero-ended UTF-8 text of the library in the module's memory (all
    // its texts are UTF-8); null for NULL.
    text(pointer) {
      if (!pointer) return null;
      const heap = this.wasm.HEAPU8;
      let end = pointer;
      while (heap[end] !== 0) ++end;
      return new TextDecoder().decode(heap.subarray(pointer, end));
    }

    // What the library tells of the decoder's error (of the last failed
    // open where decoder is 0): {code, frame, frames, decodedSize,
    // storedSize, goodLength, version, detail}, detail being the command
    // line's message.
    errorDetail(decoder) {
      const numbers = this.scratch + 8;
      const message = numbers + 7 * 8;
      this.wasm._zorvex_error(decoder, numbers, message);
      const n = this.wasm.HEAPF64.subarray(numbers >> 3, (numbers >> 3) + 7);
      return {
        code: n[0], frame: n[1], frames: n[2], decodedSize: n[3], storedSize: n[4], goodLength: n[5], version: n[6],
        detail: this.text(this.wasm.HEAPU32[message >> 2]),
      };
    }

    // The library's error as a ZrqError; where it refused a stream (the
    // last open, or a fed decoder's header) the message says why as the
    // command line does.
    error(code, detail, decoder = 0) {
      const message = this.strerror(code);
      let why = detail;
      if (!why && (code === ErrorCode.EFORMAT || code === ErrorCode.EHEADER)) {
        const d = this.errorDetail(decoder);
        if (d.code === code) why = d.detail;
      }
      return new ZrqError(why ? `${message} (${why})` : message, code);
    }

    fail(code, detail, decoder = 0) {
      throw this.error(code, detail, decoder);
    }

    // The entry of `errors` for a stream that ended badly, as the library
    // tells it: the sample frame where the good samples end, the stream
    // frame that is damaged or cut (counted from 0, as the command line
    // counts) of how many, a broken frame's decoded and stored sizes (null
    // otherwise), and the command line's message.
    damage(decoder, code) {
      const d = this.errorDetail(decoder);
      const broken = code === ErrorCode.EBROKEN;
      return {
        code,
        message: this.strerror(code),
        frame: d.goodLength,
        streamFrame: d.frame,
        frames: d.frames,
        decodedSize: broken ? d.decodedSize : null,
        storedSize: broken ? d.storedSize : null,
        detail: d.detail,
      };
    }

    // A decoder on bytes, read through the callbacks; seekable false makes a
    // source without seek. The source stays registered until close().
    open(bytes, seekable) {
      const id = nextSource++;
      this.sources.set(id, { bytes, position: 0 });
      const decoder = this.wasm._zorvex_open_source(id, seekable ? 1 : 0, this.scratch);
      if (!decoder) {
        this.sources.delete(id);
        this.fail(this.wasm.HEAP32[this.scratch >> 2]);
      }
      return { decoder, source: id };
    }

    // A decoder fed its input in pieces (feed, end), options already set.
    openFeed(values) {
      if (!this.staging) {
        this.staging = this.wasm._malloc(FEED_BYTES);
        if (!this.staging) this.fail(ErrorCode.ENOMEM);
      }
      const decoder = this.wasm._zrq_open_feed(this.scratch);
      if (!decoder) this.fail(this.wasm.HEAP32[this.scratch >> 2]);
      const handle = { decoder, source: 0 };
      try {
        this.setOptions(decoder, values);
      } catch (error) {
        this.close(handle);
        throw error;
      }
      return handle;
    }

    // Copies up to FEED_BYTES into a fed decoder; 0 or the library's verdict.
    feed(decoder, bytes) {
      this.wasm.HEAPU8.set(bytes, this.staging);
      return this.wasm._zrq_feed(decoder, this.staging, bytes.length);
    }

    close(handle) {
      if (handle.decoder) this.wasm._zrq_close(handle.decoder);
      if (handle.source) this.sources.delete(handle.source);
      handle.decoder = 0;
      handle.source = 0;
    }

    setOptions(decoder, values) {
      for (const [name, id, value] of values) {
        const result = this.wasm._zrq_set_option(decoder, id, value);
        if (result < 0) this.fail(result, `${name}: ${value}`);
      }
    }

    // The stream's facts, or null while a fed decoder has not seen its header.
    info(decoder) {
      const numbers = this.scratch + 8;
      const texts = numbers + 16 * 8;
      const result = this.wasm._zorvex_info(decoder, numbers, texts);
      if (result === ErrorCode.EAGAIN) return null;
      if (result < 0) this.fail(result, undefined, decoder);
      const n = this.wasm.HEAPF64.subarray(numbers >> 3, (numbers >> 3) + 16);
      // The library's texts: the tag's without their padding.
      const t = Array.from(this.wasm.HEAPU32.subarray(texts >> 2, (texts >> 2) + 7), (p) => this.text(p));
      return {
        streamVersion: n[0],
        frameCount: n[1],
        length: n[2],
        lengthExact: n[3] !== 0,
        sampleRate: n[4],
        channels: n[5],
        bitrateKbps: n[6],
        profile: n[7],
        profileName: t[0],
        intensityStereo: n[8] !== 0,
        midSide: n[9] !== 0,
        maxBand: n[10],
        peakLevel: n[11],
        clipFactor: n[12],
        tag:
          n[13] !== 0
            ? {
                title: t[1],
                artist: t[2],
                album: t[3],
                year: t[4],
                comment: t[5],
                track: n[14] >= 0 ? n[14] : null,
                genre: t[6],
                genreIndex: n[15],
              }
            : null,
      };
    }

    // Up to `frames` sample frames as [left, right] arrays of the format.
    // Returns {channels, count, code}: code is 0, or the error that ended the
    // stream after the frames given (EAGAIN: a fed decoder needs more input).
    read(decoder, format, frames) {
      const Type = ARRAYS[format];
      const out = [new Type(frames), new Type(frames)];
      let count = 0;
      let code = 0;
      while (count < frames) {
        const want = Math.min(CHUNK_FRAMES, frames - count);
        const got = this.wasm._zorvex_read_planar(decoder, FORMATS[format], this.left, this.right, want);
        if (got < 0) {
          code = got;
          break;
        }
        if (got === 0) break;
        const heap = new Type(this.wasm.HEAPU8.buffer);
        const size = Type.BYTES_PER_ELEMENT;
        out[0].set(heap.subarray(this.left / size, this.left / size + got), count);
        out[1].set(heap.subarray(this.right / size, this.right / size + got), count);
        count += got;
      }
      return { channels: out, count, code };
    }

    seek(decoder, frame) {
      const result = this.wasm._zorvex_seek(decoder, frame);
      if (result < 0) this.fail(result, `frame ${frame}`);
    }

    tell(decoder) {
      return this.wasm._zorvex_tell(decoder);
    }

  }

  function trim(channels, count) {
    return channels.map((c) => (c.length === count ? c : c.slice(0, count)));
  }

  function concat(parts, Type, count) {
    const out = [new Type(count), new Type(count)];
    let at = 0;
    for (const part of parts) {
      out[0].set(part[0], at);
      out[1].set(part[1], at);
      at += part[0].length;
    }
    return out;
  }

  // Reads a decoder to its end: everything it gives, and the error it ends
  // with, if any, as an entry of `errors`.
  function readToEnd(engine, decoder, format, sizeHint) {
    const Type = ARRAYS[format];
    const parts = [];
    let total = 0;
    let code = 0;
    let size = Math.max(sizeHint, 1);
    for (;;) {
      const got = engine.read(decoder, format, size);
      if (got.count > 0) {
        parts.push(trim(got.channels, got.count));
        total += got.count;
      }
      if (got.code !== 0 || got.count < size) {
        code = got.code;
        break;
      }
      size = CHUNK_FRAMES * 4;
    }
    const channelData = parts.length === 1 ? parts[0] : concat(parts, Type, total);
    const errors = [];
    if (code < 0 && code !== ErrorCode.EAGAIN) {
      errors.push(engine.damage(decoder, code));
    }
    return { channelData, samplesDecoded: total, code, errors };
  }

  function usedAfterFree(what) {
    return new Error(`zorvex: this ${what} has been freed; make a new one`);
  }

  /**
   * A decoder: whole files with decodeFile(), streams in pieces with decode()
   * and flush(). Wait for `ready` before the first call.
   */
  class ZrqDecoder {
    constructor(options) {
      const { format, values } = checkOptions(options);
      this._format = format;
      this._options = values;
      this._engine = null;
      this._freed = false;
      this._feed = null;
      this.ready = Engine.create().then((engine) => {
        if (this._freed) return;
        // The library's own verdict on the options, on a decoder that reads
        // nothing.
        engine.close(engine.openFeed(values));
        this._engine = engine;
      });
    }

    _live() {
      if (this._freed) throw usedAfterFree('ZrqDecoder');
      if (!this._engine) throw new Error('zorvex: the decoder is not ready yet; await decoder.ready first');
      return this._engine;
    }

    /**
     * Decodes a whole stream held in memory: its samples, the stream's facts,
     * and for a damaged or truncated stream the error after its good samples.
     * Input that is no ZRQ stream throws a ZrqError.
     */
    decodeFile(bytes) {
      const engine = this._live();
      const data = asBytes(bytes, 'the stream');
      const handle = engine.open(data, true);
      try {
        engine.setOptions(handle.decoder, this._options);
        const info = engine.info(handle.decoder);
        const result = readToEnd(engine, handle.decoder, this._format, info.length);
        return {
          channelData: result.channelData,
          samplesDecoded: result.samplesDecoded,
          sampleRate: SAMPLE_RATE,
          info,
          errors: result.errors,
        };
      } finally {
        engine.close(handle);
      }
    }

    /**
     * Takes the next piece of a stream (any size, from one byte on) and gives
     * the samples that are ready; `info` is null until the header has come.
     * A stream that ends badly reports its error once, after its good
     * samples; later pieces of it are ignored. Input that is no ZRQ stream
     * throws a ZrqError as soon as its header is in.
     */
    decode(chunk) {
      const engine = this._live();
      const data = asBytes(chunk, 'a piece of the stream');
      if (!this._feed) this._feed = { ...engine.openFeed(this._options), failed: false };
      const feed = this._feed;
      const parts = [];
      let total = 0;
      const errors = [];
      for (let at = 0; at < data.length && !feed.failed; at += FEED_BYTES) {
        const result = engine.feed(feed.decoder, data.subarray(at, Math.min(data.length, at + FEED_BYTES)));
        if (result === ErrorCode.EFORMAT || result === ErrorCode.EHEADER || result === ErrorCode.ENOMEM) {
          const error = engine.error(result, undefined, feed.decoder);
          this.reset();
          throw error;
        }
        const got = this._drain(engine, feed, errors);
        if (got.samplesDecoded > 0) parts.push(got.channelData);
        total += got.samplesDecoded;
      }
      return this._result(engine, feed, parts, total, errors);
    }

    /**
     * Ends the stream fed with decode(): the samples that remain and, for a
     * stream that ends badly, its error. The next decode() starts a new
     * stream.
     */
    flush() {
      const engine = this._live();
      const feed = this._feed;
      if (!feed) {
        const Type = ARRAYS[this._format];
        return { channelData: [new Type(0), new Type(0)], samplesDecoded: 0, sampleRate: SAMPLE_RATE, info: null, errors: [] };
      }
      engine.wasm._zrq_feed_end(feed.decoder);
      const errors = [];
      const got = this._drain(engine, feed, errors);
      try {
        return this._result(engine, feed, got.samplesDecoded > 0 ? [got.channelData] : [], got.samplesDecoded, errors);
      } finally {
        this.reset();
      }
    }

    // The samples a fed decoder has ready; its error, the first time.
    _drain(engine, feed, errors) {
      if (feed.failed) return { channelData: null, samplesDecoded: 0 };
      const got = readToEnd(engine, feed.decoder, this._format, CHUNK_FRAMES);
      if (got.errors.length > 0) {
        feed.failed = true;
        errors.push(...got.errors);
      }
      return got;
    }

    _result(engine, feed, parts, total, errors) {
      const Type = ARRAYS[this._format];
      let info;
      try {
        info = engine.info(feed.decoder);
      } catch (error) {
        // The header was refused: no stream to go on with.
        this.reset();
        throw error;
      }
      const channelData = parts.length === 1 ? parts[0] : concat(parts, Type, total);
      return { channelData, samplesDecoded: total, sampleRate: SAMPLE_RATE, info, errors };
    }

    /** The size of the decoder's WebAssembly memory in bytes (it only grows). */
    get memoryBytes() {
      return this._live().wasm.HEAPU8.buffer.byteLength;
    }

    /** Forgets a stream begun with decode(); the next decode() starts anew. */
    reset() {
      const engine = this._live();
      if (this._feed) engine.close(this._feed);
      this._feed = null;
    }

    /** Gives the module and its memory back; the decoder cannot be used again. */
    free() {
      if (this._freed) return;
      if (this._engine && this._feed) this._engine.close(this._feed);
      this._feed = null;
      this._engine = null;
      this._freed = true;
    }
  }

  /**
   * A stream held in memory, read in pieces, with exact seeking: after
   * seek(frame) the samples equal those of a whole decode from that frame on.
   */
  class ZrqFile {
    static async open(bytes, options) {
      const { format, values } = checkOptions(options);
      const data = asBytes(bytes, 'the stream');
      const engine = await Engine.create();
      const handle = engine.open(data, true);
      try {
        engine.setOptions(handle.decoder, values);
        return new ZrqFile(engine, handle, format, engine.info(handle.decoder));
      } catch (error) {
        engine.close(handle);
        throw error;
      }
    }

    constructor(engine, handle, format, info) {
      this._engine = engine;
      this._handle = handle;
      this._format = format;
      this._error = null;
      this.info = info;
      this.sampleRate = SAMPLE_RATE;
    }

    _live() {
      if (!this._engine) throw usedAfterFree('ZrqFile');
      return this._engine;
    }

    /**
     * Makes the next read start at sample frame `frame` (0 is the first; at
     * 44.1 kHz, second s starts at frame 44100 * s). Any finite number is
     * taken, rounded down to a whole frame and kept within 0 and the end.
     */
    seek(frame) {
      const engine = this._live();
      if (typeof frame !== 'number' || !Number.isFinite(frame)) {
        throw new RangeError(`zorvex: seek needs a sample frame number, not ${shown(frame)}`);
      }
      const target = Math.min(Math.max(0, Math.floor(frame)), this.info.length);
      engine.seek(this._handle.decoder, target);
      this._error = null;
    }

    /**
     * Seeks to a time in seconds: to the sample frame nearest to it, as the
     * command line's --start does, kept within 0 and the end.
     */
    seekSeconds(seconds) {
      this._live();
      if (typeof seconds !== 'number' || !Number.isFinite(seconds)) {
        throw new RangeError(`zorvex: seekSeconds needs a number of seconds, not ${shown(seconds)}`);
      }
      this.seek(Math.max(0, Math.trunc(seconds * SAMPLE_RATE + 0.5)));
    }

    /** The sample frame the next read starts at. */
    tell() {
      return this._live().tell(this._handle.decoder);
    }

    /**
     * Up to `frames` sample frames from the current position; at the end of
     * the stream samplesDecoded is 0. A damaged stream gives its good frames,
     * then the error in `errors` (again on every later read).
     */
    read(frames = CHUNK_FRAMES) {
      const engine = this._live();
      if (!Number.isSafeInteger(frames) || frames < 0) {
        throw new RangeError(`zorvex: read needs a number of sample frames, not ${frames}`);
      }
      const start = engine.tell(this._handle.decoder);
      // The length of a file is exact: no arrays beyond what is left in it
      // (one frame more, to meet the end or the error of a damaged stream).
      const left = Math.max(0, this.info.length - start);
      const got = engine.read(this._handle.decoder, this._format, Math.min(frames, left + 1));
      if (got.code < 0 && !this._error) this._error = engine.damage(this._handle.decoder, got.code);
      return {
        channelData: trim(got.channels, got.count),
        samplesDecoded: got.count,
        errors: this._error ? [this._error] : [],
      };
    }

    /** Closes the stream and gives the module's memory back. */
    free() {
      if (!this._engine) return;
      this._engine.close(this._handle);
      this._engine = null;
    }

    close() {
      this.free();
    }
  }

  return { SAMPLE_RATE, ErrorCode, ZrqError, ZrqDecoder, ZrqFile, checkOptions, compiledModule, useModule };
}
