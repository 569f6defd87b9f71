// SPDX-License-Identifier: BSD-3-Clause
// decode(chunk) and flush(): however the stream is cut into pieces, the
// words are those of the native command line; the facts arrive with the
// header, the error of a damaged stream after its good samples.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, test } from 'node:test';

import { ErrorCode, ZrqDecoder, ZrqError } from 'zorvex';
import {
  VERSIONS, assertSameWords, cliEnding, cliWords, joinPieces, libraryTexts, reference, refusedMessage, scratchDir,
  streams, toFloat,
} from '../support/native.js';

let made;
before(() => {
  made = streams();
});

// A small seeded generator, so that a failing cut can be made again.
function random(seed) {
  let s = seed >>> 0;
  return () => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s / 2 ** 32;
  };
}

// Feeds `bytes` in pieces of the sizes `next()` gives; returns the joined
// samples, every result, and the pieces' positions.
function feed(decoder, bytes, next) {
  const pieces = [];
  const results = [];
  for (let at = 0; at < bytes.length;) {
    const size = Math.max(1, Math.min(next(), bytes.length - at));
    const result = decoder.decode(bytes.subarray(at, at + size));
    results.push({ at, size, result });
    pieces.push(result.channelData);
    at += size;
  }
  const last = decoder.flush();
  results.push({ at: bytes.length, size: 0, result: last });
  pieces.push(last.channelData);
  return { results, last, pieces };
}

const CUTS = {
  'pieces of 1 byte': () => () => 1,
  'pieces of 1000 bytes': () => () => 1000,
  'pieces of 65536 bytes': () => () => 65536,
  'one piece': () => () => Infinity,
  'random pieces of 1 to 20000 bytes': (seed) => {
    const r = random(seed);
    return () => 1 + Math.floor(r() * 20000);
  },
};

for (const [name, sizes] of Object.entries(CUTS)) {
  test(`streaming in ${name} gives the words of the whole decode`, async () => {
    const decoder = new ZrqDecoder({ format: 'int32' });
    await decoder.ready;
    for (const version of VERSIONS) {
      const seed = 1000 + version;
      const path = made[`sv${version}-tag`];
      const { pieces, results, last } = feed(decoder, readFileSync(path), sizes(seed));
      const what = `SV${version}, ${name} (seed ${seed})`;
      assertSameWords(joinPieces(pieces, Int32Array), cliWords(path), undefined, what);
      assert.ok(results.every(({ result }) => result.errors.length === 0), what);
      // The facts come with the header and stay; a stream fed in pieces has
      // no tag, and its length is a bound.
      const firstInfo = results.findIndex(({ result }) => result.info !== null);
      assert.ok(firstInfo >= 0 && results[firstInfo].at < 64, what);
      assert.ok(results.slice(firstInfo).every(({ result }) => result.info !== null), what);
      assert.equal(last.info.streamVersion, version);
      assert.equal(last.info.tag, null);
      assert.equal(last.info.lengthExact, false);
      assert.ok(last.info.length >= joinPieces(pieces, Int32Array)[0].length);
    }
    decoder.free();
  });
}

test('samples come out while the stream goes in, not all at the flush', async () => {
  const decoder = new ZrqDecoder({ format: 'int32' });
  await decoder.ready;
  const bytes = readFileSync(made.sv7);
  const { results } = feed(decoder, bytes, () => 4096);
  const half = results.find(({ at }) => at >= bytes.length / 2);
  const before = results.filter(({ at }) => at <= half.at).reduce((n, { result }) => n + result.samplesDecoded, 0);
  const total = results.reduce((n, { result }) => n + result.samplesDecoded, 0);
  assert.ok(before > total / 3, `${before} of ${total} sample frames by the middle of the stream`);
});

test('float32 streaming, and options, as in a whole decode', async () => {
  const options = { bits: 16, shape: true, dither: 0.8 };
  const decoder = new ZrqDecoder({ format: 'float32', ...options });
  await decoder.ready;
  const { pieces } = feed(decoder, readFileSync(made.sv6), () => 777);
  assertSameWords(joinPieces(pieces, Float32Array), cliWords(made.sv6, options), toFloat, 'float32');
});

test('after flush the next decode starts a new stream; reset forgets one half fed', async () => {
  const decoder = new ZrqDecoder({ format: 'int32' });
  await decoder.ready;
  const a = readFileSync(made.sv4);
  const b = readFileSync(made.sv7);
  feed(decoder, a.subarray(0, a.length / 2), () => 5000);
  const second = feed(decoder, b, () => 5000);
  // The half stream was flushed as a truncated one; the second is whole.
  assertSameWords(joinPieces(second.pieces, Int32Array), cliWords(made.sv7), undefined, 'after flush');
  decoder.decode(a.subarray(0, 20000));
  decoder.reset();
  const third = feed(decoder, b, () => 3000);
  assertSameWords(joinPieces(third.pieces, Int32Array), cliWords(made.sv7), undefined, 'after reset');
  const empty = decoder.flush();
  assert.equal(empty.samplesDecoded, 0);
  assert.deepEqual(empty.errors, []);
});

test('a truncated stream: its good samples, then one error at the flush', async () => {
  const decoder = new ZrqDecoder({ format: 'int32' });
  await decoder.ready;
  for (const version of VERSIONS) {
    const whole = readFileSync(made[`sv${version}`]);
    const cut = whole.subarray(0, Math.floor(whole.length * 0.6));
    const path = join(scratchDir(), `cut${version}.zrq`);
    writeFileSync(path, cut);
    const native = reference(path)[0];
    const { pieces, results, last } = feed(decoder, cut, () => 3333);
    const got = joinPieces(pieces, Int32Array);
    assert.ok(native.count > 0);
    assertSameWords(got, native.words, undefined, `SV${version} cut`);
    assert.ok(results.slice(0, -1).every(({ result }) => result.errors.length === 0));
    assert.equal(native.code, ErrorCode.ETRUNCATED);
    assert.deepEqual(last.errors, [{ code: native.code, message: libraryTexts()[native.code], frame: got[0].length,
      ...cliEnding(path) }]);
  }
});

test('input that is no ZRQ stream throws as soon as its header is in, and the decoder goes on', async () => {
  const decoder = new ZrqDecoder({ format: 'int32' });
  await decoder.ready;
  const noise = Uint8Array.from({ length: 5000 }, (_, i) => (i * 7919) & 0xff);
  let thrown = null;
  let fed = 0;
  try {
    for (; fed < noise.length; fed += 10) decoder.decode(noise.subarray(fed, fed + 10));
  } catch (error) {
    thrown = error;
  }
  assert.ok(thrown instanceof ZrqError && thrown.code === ErrorCode.EFORMAT, String(thrown));
  const path = join(scratchDir(), 'noise.zrq');
  writeFileSync(path, noise);
  assert.equal(thrown.message, refusedMessage(libraryTexts(), ErrorCode.EFORMAT, path));
  assert.ok(fed < 100, `refused after ${fed} bytes`);
  // A few bytes and then the end: no header at all.
  decoder.decode(noise.subarray(0, 5));
  assert.throws(() => decoder.flush(), (error) => error.code === ErrorCode.EFORMAT);
  // And a real stream afterwards decodes.
  const { pieces } = feed(decoder, readFileSync(made.sv5), () => 9000);
  assertSameWords(joinPieces(pieces, Int32Array), cliWords(made.sv5), undefined, 'after the refusal');
});
