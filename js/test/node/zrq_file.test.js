// SPDX-License-Identifier: BSD-3-Clause
// ZrqFile: pull reading in pieces and exact seeking, against the native
// library's zrq_seek on the same file.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, describe, test } from 'node:test';

import { ZrqFile } from 'zorvex';
import { ENCODER_ARGS, VERSIONS, assertSameWords, cli, cliWords, encode, framesOf, joinPieces, reference, streams } from
  '../support/native.js';

let made;
before(() => {
  made = streams();
});

// Sample frames to seek to: the first frames, both sides of the filter's
// delay (481) and of frame boundaries (1152), the middle, the last frames,
// the end and beyond; then backwards again.
function positions(length) {
  const table = [0, 1, 480, 481, 482, 1151, 1152, 1153, 2304 + 700, Math.floor(length / 2), length - 1153,
    length - 1, length, length + 5000, 3000, 17];
  return table.filter((p) => p >= 0);
}

const SEEK_OPTIONS = { default: {}, 'bits 16 shape': { bits: 16, shape: true }, 'scale 0.5 bits 20': { scale: 0.5, bits: 20 } };

describe('seeks land where the native library lands', () => {
  for (const version of VERSIONS) {
    for (const [name, options] of Object.entries(SEEK_OPTIONS)) {
      test(`SV${version}, ${name}`, async () => {
        const path = made[`sv${version}-tag`];
        const file = await ZrqFile.open(readFileSync(path), { format: 'int32', ...options });
        const table = positions(file.info.length);
        const native = reference(path, options, table);
        assert.equal(native.length, table.length);
        table.forEach((position, i) => {
          file.seek(position);
          // A seek beyond the end stops at the end.
          assert.equal(file.tell(), Math.min(position, file.info.length));
          // Read in two uneven pieces what the reference read in one.
          const first = file.read(1234);
          const second = file.read(4000 - first.samplesDecoded);
          const got = joinPieces([first.channelData, second.channelData], Int32Array);
          assertSameWords(got, native[i].words, undefined, `SV${version} ${name}: seek to ${position}`);
          assert.equal(file.tell(), Math.min(position, file.info.length) + got[0].length);
        });
        file.free();
      });
    }
  }
});

// A stream of several of the library's seek checkpoints (one before every
// 64th frame, every 66th in SV6's blocks of three): seeks at and around
// them, forwards and then back, read what the command line writes there.
describe('seeks around the checkpoints read the whole decode\'s words', () => {
  const frameStart = (k) => k * 1152 - 481;
  for (const version of VERSIONS) {
    for (const [name, options] of Object.entries(SEEK_OPTIONS)) {
      test(`SV${version}, ${name}`, async () => {
        const path = encode(['--sv', String(version), ...ENCODER_ARGS[version], '--demo', '7'], `long${version}.zrq`);
        const words = cliWords(path, options);
        const length = words.length / 2;
        const file = await ZrqFile.open(readFileSync(path), { format: 'int32', ...options });
        assert.equal(file.info.length, length);
        const table = [0, frameStart(1)];
        for (const checkpoint of [64, 66, 128, 132, 192, 198]) {
          for (const k of [checkpoint - 1, checkpoint, checkpoint + 1]) {
            table.push(frameStart(k) - 1, frameStart(k), frameStart(k) + 480);
          }
        }
        table.push(length - 1, length);
        const order = [...table.filter((_, i) => i % 2 === 0), ...table.filter((_, i) => i % 2 === 1).reverse()];
        for (const position of order) {
          file.seek(position);
          const got = file.read(2500);
          const end = Math.min(length, position + 2500);
          assertSameWords(got.channelData, framesOf(words, position, end), undefined,
            `SV${version} ${name}: seek to ${position}`);
        }
        file.free();
      });
    }
  }
});

test('reading a file in pieces gives the whole decode, then empty results', async () => {
  for (const version of VERSIONS) {
    const path = made[`sv${version}`];
    const file = await ZrqFile.open(readFileSync(path), { format: 'int32' });
    const pieces = [];
    for (let size = 1; ; size = (size * 7) % 30011 + 1) {
      const got = file.read(size);
      assert.ok(got.samplesDecoded <= size);
      assert.deepEqual(got.errors, []);
      if (got.samplesDecoded === 0) break;
      pieces.push(got.channelData);
    }
    const words = cliWords(path);
    assertSameWords(joinPieces(pieces, Int32Array), words, undefined, `SV${version} in pieces`);
    assert.equal(file.info.length, words.length / 2);
    for (let i = 0; i < 2; ++i) {
      const end = file.read(100);
      assert.equal(end.samplesDecoded, 0);
      assert.equal(end.channelData[0].length, 0);
    }
    // The end is no dead end: a seek back reads again.
    file.seek(100);
    assertSameWords(file.read(50).channelData, framesOf(words, 100, 150), undefined, 'after the end');
    file.free();
  }
});

test('the tag and facts of a file', async () => {
  const file = await ZrqFile.open(readFileSync(made['sv4-tag']));
  assert.equal(file.info.streamVersion, 4);
  assert.equal(file.info.tag.title, 'Caf\xe9 No. 4');
  assert.equal(file.info.lengthExact, true);
  assert.equal(file.sampleRate, 44100);
  file.free();
});

test('a seek takes any finite number, rounded down and kept within the stream', async () => {
  const path = made.sv7;
  const file = await ZrqFile.open(readFileSync(path), { format: 'int32' });
  const { length } = file.info;
  const words = cliWords(path);
  const cases = [[1.5, 1], [2999.999, 2999], [length / 2, Math.floor(length / 2)], [-1, 0], [-0.5, 0], [-1e12, 0],
    [length + 0.5, length], [1e9, length], [2 ** 60, length], [Number.MAX_VALUE, length]];
  for (const [asked, landed] of cases) {
    file.seek(asked);
    assert.equal(file.tell(), landed, `seek(${asked})`);
    const got = file.read(100);
    assertSameWords(got.channelData, framesOf(words, landed, Math.min(landed + 100, length)), undefined, `seek(${asked})`);
    assert.deepEqual(got.errors, []);
  }
  file.free();
});

test('seekSeconds lands where the command line\'s --start starts', async () => {
  const path = made['sv5-tag'];
  // At the default 24 bits there is no dither, whose noise would differ
  // between a seek and a start.
  const file = await ZrqFile.open(readFileSync(path), { format: 'int32' });
  // 0.7 s is 30869.999... sample frames in double precision: the nearest is 30870.
  for (const seconds of [0.05, 0.7, 1 / 3, 0.0000113, 1.2]) {
    file.seekSeconds(seconds);
    const pieces = [];
    for (let got; (got = file.read(20000)).samplesDecoded > 0;) pieces.push(got.channelData);
    const { words, status } = cli(path, {}, ['--start', String(seconds)]);
    assert.equal(status, 0);
    assertSameWords(joinPieces(pieces, Int32Array), words, undefined, `seekSeconds(${seconds})`);
  }
  file.seekSeconds(-3);
  assert.equal(file.tell(), 0);
  file.seekSeconds(1e6);
  assert.equal(file.tell(), file.info.length);
  file.free();
});

test('seeks and reads refuse what is no number', async () => {
  const file = await ZrqFile.open(readFileSync(made.sv7));
  for (const bad of [NaN, Infinity, -Infinity, '10', null, undefined, 10n]) {
    assert.throws(() => file.seek(bad), RangeError, String(bad));
    assert.throws(() => file.seekSeconds(bad), RangeError, String(bad));
  }
  assert.throws(() => file.read(-5), RangeError);
  assert.throws(() => file.read(2.5), RangeError);
  assert.equal(file.tell(), 0);
  file.free();
});
