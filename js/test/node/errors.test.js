// SPDX-License-Identifier: BSD-3-Clause
// What is no ZRQ stream, options out of range and use after free(): clear
// JavaScript errors with the library's text, never a trap out of the module.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, test } from 'node:test';

import { ErrorCode, ZrqDecoder, ZrqDecoderWebWorker, ZrqError, ZrqFile } from 'zorvex';
import {
  assertSameWords, cliWords, libraryTexts, referenceBinary, refusedMessage, scratchDir, streams, writeWave,
} from '../support/native.js';

let made;
let texts;
before(() => {
  made = streams();
  texts = libraryTexts();
});

const notStreams = () => ({
  'no bytes': new Uint8Array(0),
  'three bytes': Uint8Array.of(0x5a, 0x52, 0x51),
  'text': new TextEncoder().encode('this is no stream of any kind\n'.repeat(40)),
  'a WAVE file': readFileSync(writeWave('tone.wav', new Float64Array(5000).fill(0.25), new Float64Array(5000))),
  'zero bytes': new Uint8Array(4096),
});

// The message of the library's error for bytes that are no stream: its
// text, and what the command line says of the same bytes.
function refusal(name, bytes) {
  const path = join(scratchDir(), `refused-${name.replace(/ /g, '-')}.zrq`);
  writeFileSync(path, bytes);
  return refusedMessage(texts, ErrorCode.EFORMAT, path);
}

describe('input that is no ZRQ stream', () => {
  test('decodeFile and ZrqFile.open throw a ZrqError with the library\'s text and the console\'s', async () => {
    const decoder = new ZrqDecoder();
    await decoder.ready;
    for (const [name, bytes] of Object.entries(notStreams())) {
      const message = refusal(name, bytes);
      const check = (error) => {
        assert.ok(error instanceof ZrqError && error instanceof Error, name);
        assert.equal(error.code, ErrorCode.EFORMAT, name);
        assert.equal(error.message, message, name);
        return true;
      };
      assert.throws(() => decoder.decodeFile(bytes), check);
      await assert.rejects(ZrqFile.open(bytes), check);
    }
    // The decoder is unharmed.
    assert.ok(decoder.decodeFile(readFileSync(made.sv7)).samplesDecoded > 0);
  });

  test('the worker rejects with the same error', async () => {
    const worker = new ZrqDecoderWebWorker();
    await worker.ready;
    const message = refusal('text', notStreams().text);
    await assert.rejects(worker.decodeFile(notStreams().text), (error) =>
      error instanceof ZrqError && error.code === ErrorCode.EFORMAT && error.message === message);
    assert.ok((await worker.decodeFile(readFileSync(made.sv4))).samplesDecoded > 0);
    await worker.free();
  });
});

// Option values at the edges of what the library takes, and just beyond.
const OPTION_VALUES = [
  ['bits', [0, 1, 16, 32, 33, 15.5, -3]],
  ['scale', [0, -2, 3.4e38, 3.5e38, 1e300]],
  ['dither', [-1, 0, 1.5, 3.5e38]],
  ['clip', [0, 1, 2, 0.5]],
  ['shape', [0, 1, -1]],
];

describe('options', () => {
  test('the package refuses where the decoder is made exactly what the library refuses', async () => {
    const stream = made.sv7;
    for (const [name, values] of OPTION_VALUES) {
      for (const value of values) {
        const what = `${name}: ${value}`;
        // The native library's verdict, through the reference program.
        const native = spawnSync(referenceBinary(), [stream, `${name}=${value}`], { stdio: ['ignore', 'ignore', 'pipe'] });
        const refused = native.status === 2;
        assert.ok(native.status === 0 || refused, `${what}: ${native.stderr}`);
        const message = new RegExp(`^zorvex: option ${name} must be .*, not ${String(value).replace('+', '\\+')}$`);
        if (refused) {
          assert.throws(() => new ZrqDecoder({ [name]: value }), (e) => e instanceof RangeError && message.test(e.message), what);
          assert.throws(() => new ZrqDecoderWebWorker({ [name]: value }), RangeError, what);
          await assert.rejects(ZrqFile.open(readFileSync(stream), { [name]: value }), RangeError, what);
        } else {
          const decoder = new ZrqDecoder({ format: 'int32', [name]: value });
          await decoder.ready;
          assert.equal(decoder.decodeFile(readFileSync(stream)).samplesDecoded, cliWords(stream).length / 2, what);
          decoder.free();
        }
      }
    }
  });

  test('the worker takes the options the library takes', async () => {
    const worker = new ZrqDecoderWebWorker({ format: 'int32', bits: 32, dither: 0, scale: 0.5 });
    await worker.ready;
    const got = await worker.decodeFile(readFileSync(made.sv4));
    assertSameWords(got.channelData, cliWords(made.sv4, { scale: 0.5, bits: 32, dither: 0 }), undefined, 'worker');
    await worker.free();
  });

  test('wrong kinds of options are refused at once', () => {
    for (const options of [{ format: 'int8' }, { loudness: 2 }, { bits: '16' }, { bits: true }, { clip: 'yes' },
      { dither: null }]) {
      assert.throws(() => new ZrqDecoder(options), TypeError, JSON.stringify(options));
      assert.throws(() => new ZrqDecoderWebWorker(options), TypeError, JSON.stringify(options));
    }
    assert.throws(() => new ZrqDecoder('int32'), TypeError);
  });

  test('streams must be byte arrays', async () => {
    const decoder = new ZrqDecoder();
    await decoder.ready;
    for (const bad of ['ZRQ', [1, 2, 3], null, 42]) {
      assert.throws(() => decoder.decodeFile(bad), TypeError);
      assert.throws(() => decoder.decode(bad), TypeError);
    }
  });
});

describe('free()', () => {
  test('a freed decoder says so on every call, and free() may come twice', async () => {
    const decoder = new ZrqDecoder();
    await decoder.ready;
    decoder.decode(readFileSync(made.sv6).subarray(0, 10000));
    decoder.free();
    decoder.free();
    for (const call of [() => decoder.decodeFile(readFileSync(made.sv6)), () => decoder.decode(new Uint8Array(10)),
      () => decoder.flush(), () => decoder.reset()]) {
      assert.throws(call, /has been freed/);
    }
  });

  test('a decoder freed before it was ready stays freed', async () => {
    const decoder = new ZrqDecoder();
    decoder.free();
    await decoder.ready;
    assert.throws(() => decoder.decodeFile(readFileSync(made.sv6)), /has been freed/);
  });

  test('a decoder used before it is ready says what to do', () => {
    const decoder = new ZrqDecoder();
    assert.throws(() => decoder.decodeFile(new Uint8Array(10)), /await decoder.ready/);
  });

  test('a freed ZrqFile and a freed worker say so too', async () => {
    const file = await ZrqFile.open(readFileSync(made.sv5));
    file.read(100);
    file.free();
    for (const call of [() => file.read(10), () => file.seek(0), () => file.tell()]) {
      assert.throws(call, /ZrqFile has been freed/);
    }
    const worker = new ZrqDecoderWebWorker();
    await worker.ready;
    await worker.free();
    await assert.rejects(worker.decodeFile(readFileSync(made.sv5)), /ZrqDecoderWebWorker has been freed/);
    await assert.rejects(worker.decode(new Uint8Array(5)), /has been freed/);
  });
});
