// SPDX-License-Identifier: BSD-3-Clause
// Damaged and truncated streams: the good samples first, exactly those the
// native library and command line give, then the error, in every way of
// decoding; never an exception out of the module.
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { ErrorCode, ZrqDecoder, ZrqFile } from 'zorvex';
import {
  VERSIONS, assertSameWords, cli, cliEnding, encode, joinPieces, libraryTexts, reference, scratchDir,
} from '../support/native.js';

// Each damaged stream with what the native library makes of it.
const cases = [];
let texts;

before(() => {
  texts = libraryTexts();
  for (const version of VERSIONS) {
    // A coarse quantization, so that most of the frame bits are codewords,
    // whose lengths change when a byte is damaged.
    const path = encode(['--sv', String(version), '--snr', '30', '--demo', '1.3'], `coarse${version}.zrq`);
    const whole = readFileSync(path);
    const variants = [
      ['cut in half', whole.subarray(0, whole.length >> 1)],
      ['cut 300 bytes before the end', whole.subarray(0, whole.length - 300)],
      ['cut in the first frame', whole.subarray(0, 40)],
    ];
    // A damaged byte whose frame decodes to another size than its length
    // field says: the first of a few places that does.
    let broken = null;
    for (const fraction of [0.35, 0.45, 0.55, 0.65, 0.3, 0.7]) {
      const bytes = Uint8Array.from(whole);
      bytes[Math.floor(bytes.length * fraction)] ^= 0xff;
      const damaged = join(scratchDir(), `damaged${version}.zrq`);
      writeFileSync(damaged, bytes);
      if (reference(damaged)[0].code === ErrorCode.EBROKEN) {
        broken = [`a damaged byte at ${fraction} of the stream`, bytes];
        break;
      }
    }
    assert.ok(broken, `SV${version}: no damaged byte gives a broken frame`);
    variants.push(broken);
    variants.forEach(([what, bytes], i) => {
      const file = join(scratchDir(), `case${version}-${i}.zrq`);
      writeFileSync(file, bytes);
      const native = { ...reference(file)[0], ending: cliEnding(file) };
      cases.push({ name: `SV${version}, ${what}`, bytes: Uint8Array.from(bytes), file, native });
    });
  }
});

function expectedErrors(native) {
  return [{ code: native.code, message: texts[native.code], frame: native.count, ...native.ending }];
}

describe('damaged streams', () => {
  test('the native verdicts are what the damage calls for', () => {
    for (const { name, file, native } of cases) {
      const code = name.includes('damaged') ? ErrorCode.EBROKEN : ErrorCode.ETRUNCATED;
      assert.equal(native.code, code, name);
      // The command line writes the same good frames and ends with status 2.
      const { words, status } = cli(file);
      assert.equal(status, 2, name);
      assert.deepEqual(words, native.words, name);
    }
    assert.ok(cases.some(({ native }) => native.count > 10000), 'some damage comes after many good frames');
  });

  test('decodeFile gives the good samples and then the error', async () => {
    const decoder = new ZrqDecoder({ format: 'int32' });
    await decoder.ready;
    for (const { name, bytes, native } of cases) {
      const got = decoder.decodeFile(bytes);
      assertSameWords(got.channelData, native.words, undefined, name);
      assert.equal(got.samplesDecoded, native.count);
      assert.deepEqual(got.errors, expectedErrors(native), name);
    }
    // Still a working decoder.
    const again = decoder.decodeFile(cases[0].bytes);
    assert.equal(again.samplesDecoded, cases[0].native.count);
    decoder.free();
  });

  test('streaming gives the same, the error once', async () => {
    const decoder = new ZrqDecoder({ format: 'int32' });
    await decoder.ready;
    for (const { name, bytes, native } of cases) {
      const pieces = [];
      const errors = [];
      for (let at = 0; at < bytes.length; at += 2500) {
        const got = decoder.decode(bytes.subarray(at, at + 2500));
        pieces.push(got.channelData);
        errors.push(...got.errors);
      }
      const last = decoder.flush();
      pieces.push(last.channelData);
      errors.push(...last.errors);
      assertSameWords(joinPieces(pieces, Int32Array), native.words, undefined, name);
      assert.deepEqual(errors, expectedErrors(native), name);
    }
  });

  test('ZrqFile reads the good samples, then gives the error on every read', async () => {
    for (const { name, bytes, native } of cases) {
      let file;
      try {
        file = await ZrqFile.open(bytes, { format: 'int32' });
      } catch (error) {
        // A stream cut inside its header cannot be opened at all.
        assert.equal(native.count, 0, name);
        assert.equal(error.code, ErrorCode.ETRUNCATED, name);
        continue;
      }
      const pieces = [];
      let last;
      for (;;) {
        last = file.read(7000);
        pieces.push(last.channelData);
        if (last.samplesDecoded < 7000) break;
      }
      assertSameWords(joinPieces(pieces, Int32Array), native.words, undefined, name);
      assert.deepEqual(last.errors, expectedErrors(native), name);
      const after = file.read(10);
      assert.equal(after.samplesDecoded, 0);
      assert.deepEqual(after.errors, expectedErrors(native), name);
      // Good frames can be read again after a seek back.
      if (native.count > 100) {
        file.seek(native.count - 100);
        const tail = file.read(1000);
        assert.equal(tail.samplesDecoded, 100, name);
        assert.deepEqual(tail.errors, expectedErrors(native), name);
      }
      file.free();
    }
  });

  test('a seek beyond the damage reads nothing and names where the good samples end', async () => {
    for (const { name, bytes, native } of cases) {
      if (native.count === 0) continue;
      for (const beyond of [native.count, native.count + 1, native.count + 3000, Infinity]) {
        // A fresh file each time, so that nothing it read before tells it.
        const file = await ZrqFile.open(bytes, { format: 'int32' });
        const target = Math.min(beyond, file.info.length);
        file.seek(target);
        assert.equal(file.tell(), target, name);
        const got = file.read(500);
        assert.equal(got.samplesDecoded, 0, `${name}: seek to ${target}`);
        assert.deepEqual(got.errors, expectedErrors(native), `${name}: seek to ${target}`);
        // Read again from before the damage: the same error, after the good samples.
        file.seek(native.count - 1);
        const last = file.read(500);
        assert.equal(last.samplesDecoded, 1, name);
        assert.deepEqual(last.errors, expectedErrors(native), name);
        file.free();
      }
    }
  });
});
