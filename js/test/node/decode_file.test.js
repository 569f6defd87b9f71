// SPDX-License-Identifier: BSD-3-Clause
// decodeFile against the native command line: the words of every stream
// version with every option set, the float and 16-bit forms derived from
// them, and the stream's facts and tag.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { SAMPLE_RATE, ZrqDecoder } from 'zorvex';
import {
  OPTION_SETS, VERSIONS, ZORVEX, assertSameWords, cli, cliWords, makeTag, scratchDir, streams, tagOf, toFloat, toInt16,
} from '../support/native.js';

let made;
before(() => {
  made = streams();
});

async function decoderFor(options) {
  const decoder = new ZrqDecoder(options);
  await decoder.ready;
  return decoder;
}

describe('the int32 words equal zorvex --raw-le', () => {
  for (const version of VERSIONS) {
    for (const [name, options] of Object.entries(OPTION_SETS)) {
      test(`SV${version}, ${name}`, async () => {
        const stream = options.clip ? made.loud : made[`sv${version}`];
        const words = cliWords(stream, options);
        const decoder = await decoderFor({ format: 'int32', ...options });
        const got = decoder.decodeFile(readFileSync(stream));
        assert.equal(got.samplesDecoded, words.length / 2);
        assert.deepEqual(got.errors, []);
        assertSameWords(got.channelData, words, undefined, `SV${version} ${name}`);
        decoder.free();
      });
    }
  }
});

test('float32 is each word / 2^31, rounded to float', async () => {
  for (const version of VERSIONS) {
    for (const options of [{}, { bits: 16, shape: true }]) {
      const stream = made[`sv${version}`];
      const words = cliWords(stream, options);
      const decoder = await decoderFor({ format: 'float32', ...options });
      const got = decoder.decodeFile(readFileSync(stream));
      assert.ok(got.channelData[0] instanceof Float32Array);
      assertSameWords(got.channelData, words, toFloat, `SV${version} float32`);
      decoder.free();
    }
  }
});

test('the default format is float32', async () => {
  const decoder = await decoderFor();
  const got = decoder.decodeFile(readFileSync(made.sv7));
  assertSameWords(got.channelData, cliWords(made.sv7), toFloat, 'default');
});

// int16 without bits gives 16-bit words (the default word length of the
// other formats is 24 bits, whose low byte a plain cut would drop).
const INT16_CASES = [
  ['no bits: 16-bit words', {}, { bits: 16 }],
  ['bits 16 shape', { bits: 16, shape: true }, { bits: 16, shape: true }],
  ['dither 0.5: 16-bit words dithered so', { dither: 0.5 }, { bits: 16, dither: 0.5 }],
  ['bits 24: the top half of 24-bit words', { bits: 24 }, { bits: 24 }],
  ['bits 8', { bits: 8 }, { bits: 8 }],
];

test('int16 is the upper half of each word, of 16-bit words unless bits says otherwise', async () => {
  for (const [name, options, switches] of INT16_CASES) {
    const words = cliWords(made.sv6, switches);
    const decoder = await decoderFor({ format: 'int16', ...options });
    const got = decoder.decodeFile(readFileSync(made.sv6));
    assert.ok(got.channelData[0] instanceof Int16Array);
    assertSameWords(got.channelData, words, toInt16, `int16, ${name}`);
    if (switches.bits <= 16) {
      // The low half is empty, so the 16-bit samples are the words.
      assert.ok(words.every((w) => (w & 0xffff) === 0 || w === 0x7fffffff), name);
    }
    decoder.free();
  }
  // And what the command line writes as 16-bit samples: --bits 16 --pack.
  const decoder = await decoderFor({ format: 'int16' });
  const { channelData: [left, right], samplesDecoded } = decoder.decodeFile(readFileSync(made.sv6));
  const packed = execFileSync(ZORVEX, ['--raw-le', '--bits', '16', '--pack', made.sv6, '-'],
    { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 28 });
  assert.equal(packed.length, 4 * samplesDecoded);
  for (let i = 0; i < samplesDecoded; ++i) {
    if (packed.readInt16LE(4 * i) !== left[i] || packed.readInt16LE(4 * i + 2) !== right[i]) {
      assert.fail(`sample frame ${i}: ${left[i]} ${right[i]}, --pack ${packed.readInt16LE(4 * i)} ${packed.readInt16LE(4 * i + 2)}`);
    }
  }
});

test('every sample array has an ArrayBuffer of its own', async () => {
  for (const format of ['float32', 'int32', 'int16']) {
    const decoder = await decoderFor({ format });
    const bytes = readFileSync(made.sv7);
    const { channelData } = decoder.decodeFile(bytes);
    const streamed = decoder.decode(bytes).channelData;
    for (const array of [...channelData, ...streamed]) {
      assert.ok(array.buffer instanceof ArrayBuffer, format);
      assert.equal(array.byteOffset, 0, format);
      assert.equal(array.buffer.byteLength, array.byteLength, format);
    }
    assert.notEqual(channelData[0].buffer, channelData[1].buffer);
    decoder.free();
  }
});

test('the peak level clips without --clip and is kept below full scale with it', async () => {
  // A full-scale sine: the words reach the top without clipping prevention.
  const loose = cliWords(made.loud, { bits: 16 });
  const kept = cliWords(made.loud, { bits: 16, clip: true });
  const peak = (words) => words.reduce((m, w) => Math.max(m, Math.abs(w)), 0);
  assert.ok(peak(kept) < peak(loose));
  const decoder = await decoderFor({ format: 'int32', bits: 16, clip: true });
  const got = decoder.decodeFile(readFileSync(made.loud));
  assertSameWords(got.channelData, kept, undefined, 'clip');
  assert.ok(got.info.peakLevel > 0 && got.info.clipFactor > 0 && got.info.clipFactor < 1);
});

describe('the facts and the tag', () => {
  for (const version of VERSIONS) {
    test(`SV${version}`, async () => {
      const decoder = await decoderFor({ format: 'int32' });
      const plain = decoder.decodeFile(readFileSync(made[`sv${version}`]));
      const tagged = decoder.decodeFile(readFileSync(made[`sv${version}-tag`]));
      const { console } = cli(made[`sv${version}-tag`]);
      for (const got of [plain, tagged]) {
        assert.equal(got.sampleRate, SAMPLE_RATE);
        assert.equal(got.info.sampleRate, 44100);
        assert.equal(got.info.channels, 2);
        assert.equal(got.info.streamVersion, version);
        assert.equal(got.info.length, got.samplesDecoded);
        assert.equal(got.info.lengthExact, true);
        // The command line's stream line: "<bitrate> kbps, <frames> Frames, ... SV <version>"
        assert.match(console, new RegExp(`${got.info.bitrateKbps.toFixed(1)} kbps, ${got.info.frameCount} Frames`));
        assert.equal(got.info.intensityStereo, version !== 4);
        assert.equal(got.info.midSide, version !== 5);
        assert.equal(got.info.maxBand, version === 7 ? 20 : 31);
        assert.equal(got.info.profileName, null);
        assert.equal(got.info.peakLevel > 0, version === 7);
      }
      assert.equal(plain.info.tag, null);
      assert.deepEqual(tagged.info.tag, tagOf(version).expected);
      // The tag is no part of the audio.
      assert.equal(tagged.samplesDecoded, plain.samplesDecoded);
      assert.deepEqual(tagged.channelData, plain.channelData);
    });
  }
});

// One truth for the texts: the tag and the profile are what the command
// line's --info gives for the same file (the library's texts: Latin-1 bytes
// above 0x7F, trailing blanks gone, empty fields, a genre byte of no known
// genre as null), for tags of these shapes.
test('the tag\'s texts and the profile are those of zorvex --info', async () => {
  const decoder = await decoderFor({ format: 'int32' });
  const tags = [
    { title: 'Caf\xe9 \xfc\xdf  ', artist: '\xc0rtist', album: '', year: '19\xb2' + '9', comment: '\x80\x9f\xa0\xff',
      track: 7, genre: 17 },
    { title: '', artist: '', album: 'Album   ', year: '', comment: '', track: null, genre: 200 },
    { title: '\xe9'.repeat(30), artist: '   ', album: 'A', year: '2024', comment: 'c', track: 255, genre: 147 },
  ];
  for (const [i, tag] of tags.entries()) {
    const path = join(scratchDir(), `texts${i}.zrq`);
    writeFileSync(path, Buffer.concat([readFileSync(made.sv7), makeTag(tag)]));
    const info = JSON.parse(execFileSync(ZORVEX, ['--info', path]).toString('utf8'));
    const got = decoder.decodeFile(readFileSync(path)).info;
    const { genreIndex, ...texts } = got.tag;
    assert.deepEqual(texts, info.tag, `tag ${i}`);
    assert.equal(genreIndex, tag.genre);
    assert.equal(got.profileName, info.profile);
  }
});

// An SV7 header's profile: a flag and a 3-bit index, bits 7 and 6..4 of the
// header's byte 10 (the low byte of the word's top half, words little-endian).
test('a profile index gives its name without quotes, and one that names none gives null', async () => {
  const decoder = await decoderFor({ format: 'int32' });
  const stream = readFileSync(made.sv7);
  for (const [index, name] of [[0, 'Thumb'], [2, 'Standard'], [4, 'Insane'], [5, null], [7, null]]) {
    const bytes = Uint8Array.from(stream);
    bytes[10] = (bytes[10] & 0x0f) | 0x80 | (index << 4);
    const { info } = decoder.decodeFile(bytes);
    assert.equal(info.profile, index);
    assert.equal(info.profileName, name, `index ${index}`);
  }
  decoder.free();
});

test('every kind of byte array is taken, and the caller\'s bytes stay as they were', async () => {
  const bytes = readFileSync(made.sv5);
  const copy = Uint8Array.from(bytes);
  const words = cliWords(made.sv5);
  const decoder = await decoderFor({ format: 'int32' });
  const offset = new Uint8Array(bytes.length + 3);
  offset.set(bytes, 3);
  const forms = [new Uint8Array(bytes), copy.buffer.slice(0), offset.subarray(3),
    new DataView(copy.buffer.slice(0))];
  for (const form of forms) assertSameWords(decoder.decodeFile(form).channelData, words, undefined, 'form');
  assert.deepEqual(new Uint8Array(bytes), copy);
});
