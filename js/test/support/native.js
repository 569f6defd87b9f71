// SPDX-License-Identifier: BSD-3-Clause
// What the package's tests hold the WebAssembly build against: streams made
// by the project's encoder (zrqenc) at test time, the native command line's
// words for them (zorvex --raw-le), and the native library's answers through
// a small C program (reference.c) built here.
//
// ZORVEX_BINARY, ZRQENC_BINARY and ZORVEX_LIBRARY name the native zorvex,
// zrqenc and libzorvex.so; they default to the build folder at the top of
// the repository (../build from js/).
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

export const PACKAGE = resolve(dirname(fileURLToPath(import.meta.url)), '..', '..');
export const REPO = resolve(PACKAGE, '..');

function tool(variable, name) {
  const path = process.env[variable] || join(REPO, 'build', name);
  if (!existsSync(path)) throw new Error(`${path} not found: build the project natively or set ${variable}`);
  return path;
}

export const ZORVEX = tool('ZORVEX_BINARY', 'zorvex');
export const ZRQENC = tool('ZRQENC_BINARY', 'zrqenc');
export const LIBRARY = tool('ZORVEX_LIBRARY', 'libzorvex.so');

// One temporary folder per test process, removed at its exit.
let scratch = null;
export function scratchDir() {
  if (!scratch) {
    scratch = mkdtempSync(join(tmpdir(), 'zorvex-js-'));
    process.on('exit', () => rmSync(scratch, { recursive: true, force: true }));
  }
  return scratch;
}

export function encode(args, name) {
  const out = join(scratchDir(), name);
  execFileSync(ZRQENC, [...args, out], { stdio: ['ignore', 'ignore', 'pipe'] });
  return out;
}

// A trailing tag: "TAG", title, artist and album of 30 bytes, year of 4,
// then a 30-byte comment (track null) or a 28-byte comment, a zero byte and
// the track number, and last the genre number. Texts are Latin-1.
export function makeTag({ title, artist, album, year, comment, track, genre }) {
  const field = (text, size) => {
    const bytes = Buffer.from(text, 'latin1');
    assert.ok(bytes.length <= size, `${text} is longer than ${size} bytes`);
    return Buffer.concat([bytes, Buffer.alloc(size - bytes.length)]);
  };
  const tail = track === null ? field(comment, 30) : Buffer.concat([field(comment, 28), Buffer.from([0, track])]);
  const tag = Buffer.concat([Buffer.from('TAG'), field(title, 30), field(artist, 30), field(album, 30),
    field(year, 4), tail, Buffer.from([genre])]);
  assert.equal(tag.length, 128);
  return tag;
}

// The encoder's settings per stream version, so that the streams also
// differ in how they code stereo and how many bands they use.
export const ENCODER_ARGS = {
  4: ['--ms'],
  5: ['--intensity'],
  6: ['--ms', '--intensity', '--blocksize', '3'],
  7: ['--ms', '--intensity', '--maxband', '20'],
};
export const VERSIONS = [4, 5, 6, 7];
// 57330 sample frames: not a whole number of 1152-sample frames.
const DEMO_SECONDS = '1.3';

// The tags appended to the tagged streams, and what the package should
// make of them: artist padded with blanks as some tag writers do, a title
// beyond ASCII, a comment of all 30 bytes without a track, a genre number
// that names none (null, as --info gives).
export const TAGS = {
  even: {
    bytes: makeTag({ title: 'Caf\xe9 No. 4', artist: 'The Band   ', album: 'First', year: '1999', comment: 'short',
      track: 7, genre: 17 }),
    expected: { title: 'Caf\xe9 No. 4', artist: 'The Band', album: 'First', year: '1999', comment: 'short', track: 7,
      genre: 'Rock', genreIndex: 17 },
  },
  odd: {
    bytes: makeTag({ title: 'Five', artist: '', album: 'Second', year: '2001', comment: 'a comment that fills 30 bytes',
      track: null, genre: 255 }),
    expected: { title: 'Five', artist: '', album: 'Second', year: '2001', comment: 'a comment that fills 30 bytes',
      track: null, genre: null, genreIndex: 255 },
  },
};
export const tagOf = (version) => TAGS[version % 2 === 0 ? 'even' : 'odd'];

// A 16-bit stereo WAVE file of the given samples (-1 .. 1).
export function writeWave(name, left, right) {
  const frames = left.length;
  const out = Buffer.alloc(44 + frames * 4);
  out.write('RIFF', 0);
  out.writeUInt32LE(36 + frames * 4, 4);
  out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(2, 22);
  out.writeUInt32LE(44100, 24);
  out.writeUInt32LE(44100 * 4, 28);
  out.writeUInt16LE(4, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36);
  out.writeUInt32LE(frames * 4, 40);
  for (let i = 0; i < frames; ++i) {
    out.writeInt16LE(Math.round(left[i] * 32767), 44 + 4 * i);
    out.writeInt16LE(Math.round(right[i] * 32767), 46 + 4 * i);
  }
  const path = join(scratchDir(), name);
  writeFileSync(path, out);
  return path;
}

let madeStreams = null;
// name -> path: "svN" a demo stream of version N, "svN-tag" the same with
// its tag, "loud" an SV7 stream of a full-scale signal whose peak level
// asks for clipping prevention.
export function streams() {
  if (madeStreams) return madeStreams;
  madeStreams = {};
  for (const version of VERSIONS) {
    const plain = encode(['--sv', String(version), ...ENCODER_ARGS[version], '--demo', DEMO_SECONDS], `sv${version}.zrq`);
    const tagged = join(scratchDir(), `sv${version}-tag.zrq`);
    writeFileSync(tagged, Buffer.concat([readFileSync(plain), tagOf(version).bytes]));
    madeStreams[`sv${version}`] = plain;
    madeStreams[`sv${version}-tag`] = tagged;
  }
  const frames = 30000;
  const left = Float64Array.from({ length: frames }, (_, i) => Math.sin((2 * Math.PI * 440 * i) / 44100));
  const right = Float64Array.from({ length: frames }, (_, i) => Math.sin((2 * Math.PI * 660 * i) / 44100 + 1));
  madeStreams.loud = encode(['--sv', '7', writeWave('loud.wav', left, right)], 'loud.zrq');
  return madeStreams;
}

// The option sets the tests run, as the package takes them; the command
// line's switches and the reference's list follow from them.
export const OPTION_SETS = {
  default: {},
  'bits 16': { bits: 16 },
  'bits 16 shape': { bits: 16, shape: true },
  'bits 20 dither 0.5': { bits: 20, dither: 0.5 },
  'scale 0.7 bits 8 shape dither 1.5': { scale: 0.7, bits: 8, dither: 1.5, shape: true },
  'clip bits 12': { clip: true, bits: 12 },
  'bits 32 scale 3': { scale: 3, bits: 32 },
};

// In the order the library applies them.
const ORDER = ['scale', 'clip', 'bits', 'dither', 'shape'];

export function switchesOf(options) {
  const out = [];
  for (const name of ORDER) {
    const value = options[name];
    if (value === undefined || value === false) continue;
    out.push(`--${name}`);
    if (typeof value === 'number') out.push(String(value));
  }
  return out;
}

export function optionListOf(options) {
  const items = ORDER.filter((name) => options[name] !== undefined).map((name) => `${name}=${Number(options[name])}`);
  return items.length ? items.join(',') : '-';
}

// The native command line's words: {words (interleaved Int32Array), status,
// console}; `more` are further switches.
export function cli(path, options = {}, more = []) {
  const done = spawnSync(ZORVEX, ['--raw-le', ...switchesOf(options), ...more, path, '-'], { maxBuffer: 1 << 30 });
  if (done.error) throw done.error;
  assert.equal(done.stdout.length % 8, 0);
  const words = new Int32Array(done.stdout.length / 4);
  for (let i = 0; i < words.length; ++i) words[i] = done.stdout.readInt32LE(4 * i);
  return { words, status: done.status, console: done.stderr.toString('latin1') };
}

// What the command line says where a stream is damaged or cut ("broken
// frame 3/8 (decoded size=3775, size in stream=3776)", "stream truncated in
// frame 3/8"): {detail: the message, streamFrame (counted from 0), frames,
// decodedSize, storedSize (null but for a broken frame)}.
export function cliEnding(path) {
  const match = /zorvex: ((?:broken frame|stream truncated in frame) (\d+)\/(\d+)(?: \(decoded size=(\d+), size in stream=(\d+)\))?)\r\n/
    .exec(cli(path).console);
  assert.ok(match, `${path}: no frame in the command line's message`);
  const number = (text) => (text === undefined ? null : Number(text));
  return {
    detail: match[1], streamFrame: Number(match[2]), frames: Number(match[3]), decodedSize: number(match[4]),
    storedSize: number(match[5]),
  };
}

// What the command line says of a refused header ("Invalid Bitstream or
// unknown StreamVersion (6)"), and so the message of the library's error:
// its text for the code, then that.
export function cliRefusal(path) {
  const match = /zorvex: (Invalid [^\r]*)\r\n/.exec(cli(path).console);
  assert.ok(match, `${path}: the command line does not refuse the header`);
  return match[1];
}

export function refusedMessage(texts, code, path) {
  return `${texts[code]} (${cliRefusal(path)})`;
}

// The message of the error for bytes that are no stream, through a file of
// them: the text and the command line's refusal.
export function refusalOf(bytes, name = 'refused.zrq') {
  const path = join(scratchDir(), name);
  writeFileSync(path, bytes);
  return refusedMessage(libraryTexts(), -5, path);  // EFORMAT
}

// What checks.js's inWorker gives a worker that is no stream.
export const WORKER_REFUSAL_TEXT = 'no stream at all, only words';

export function cliWords(path, options = {}) {
  const { words, status, console } = cli(path, options);
  assert.equal(status, 0, console);
  return words;
}

let referenceProgram = null;
export function referenceBinary() {
  if (!referenceProgram) {
    referenceProgram = join(scratchDir(), 'reference');
    execFileSync('cc', ['-std=c99', '-O2', '-Wall', '-Wextra', '-Werror', '-I', join(REPO, 'include'),
      join(PACKAGE, 'test', 'support', 'reference.c'), LIBRARY, `-Wl,-rpath,${dirname(LIBRARY)}`,
      '-o', referenceProgram], { stdio: 'inherit' });
  }
  return referenceProgram;
}

// The native library's decode of a file: [{count, code, words}] for the
// whole decode, or one segment per seek position.
export function reference(path, options = {}, positions = []) {
  const out = execFileSync(referenceBinary(), [path, optionListOf(options), ...positions.map(String)],
    { maxBuffer: 1 << 30 });
  const segments = [];
  for (let at = 0; at < out.length;) {
    const count = out.readInt32LE(at);
    const code = out.readInt32LE(at + 4);
    const words = new Int32Array(2 * count);
    for (let i = 0; i < words.length; ++i) words[i] = out.readInt32LE(at + 8 + 4 * i);
    segments.push({ count, code, words });
    at += 8 + 8 * count;
  }
  return segments;
}

let portable = null;
// The streams of the native suite's recorded checksums
// (tests/e2e/portable_streams.h): [{name, path, bytes, words: [{name,
// switches, sum}]}], the checksums as BigInts. The helper that writes them
// is built from the project's sources and the static libraries beside
// LIBRARY.
export function portableStreams() {
  if (portable) return portable;
  const program = join(scratchDir(), 'portable_streams');
  const folder = join(scratchDir(), 'portable');
  mkdirSync(folder);
  const built = dirname(LIBRARY);
  execFileSync('c++', ['-std=c++20', '-O1', '-Wall', '-Wextra', '-Werror', '-I', join(REPO, 'tests'),
    '-I', join(REPO, 'tools'), '-I', join(REPO, 'src'), join(PACKAGE, 'test', 'support', 'portable_streams.cpp'),
    join(built, 'libzrqenc_core.a'), join(built, 'libzorvex.a'), '-o', program], { stdio: 'inherit' });
  portable = JSON.parse(execFileSync(program, [folder]).toString()).map((stream) => ({
    ...stream,
    path: join(folder, `${stream.name}.zrq`),
    bytes: BigInt(stream.bytes),
    words: stream.words.map((set) => ({ ...set, sum: BigInt(set.sum) })),
  }));
  return portable;
}

// FNV-1a, 64 bits, of bytes: the checksum of the native suite's table.
export function fnv1a64(bytes) {
  let h = 0xcbf29ce484222325n;
  for (const b of bytes) h = BigInt.asUintN(64, (h ^ BigInt(b)) * 0x100000001b3n);
  return h;
}

// The library's text for every code, 0 to -11.
export function libraryTexts() {
  const lines = execFileSync(referenceBinary(), ['strerror']).toString().trim().split('\n');
  return Object.fromEntries(lines.map((text, i) => [-i, text]));
}

// Planar channels, as the package gives them, against interleaved words
// (converted by `convert` first): equal, or the first difference.
export function assertSameWords(channelData, words, convert = (w) => w, what = '') {
  assert.equal(channelData.length, 2);
  const frames = words.length / 2;
  assert.equal(channelData[0].length, frames, `${what}: number of sample frames`);
  assert.equal(channelData[1].length, frames, `${what}: number of sample frames`);
  for (let i = 0; i < frames; ++i) {
    for (let c = 0; c < 2; ++c) {
      const want = convert(words[2 * i + c]);
      if (!Object.is(channelData[c][i], want)) {
        assert.fail(`${what}: sample frame ${i}, channel ${c}: ${channelData[c][i]}, native ${want}`);
      }
    }
  }
}

export { joinPieces } from './pieces.js';

// Interleaved frames [from, to) of interleaved words.
export const framesOf = (words, from, to) => words.subarray(2 * from, 2 * to);

// The format conversions the package promises.
export const toFloat = (word) => Math.fround(word / 2147483648);
export const toInt16 = (word) => word >> 16;
