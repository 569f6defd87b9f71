// SPDX-License-Identifier: BSD-3-Clause
// A streamed decode of a 10-minute stream keeps the WebAssembly memory
// small, and its words are still the native command line's.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createHash } from 'node:crypto';
import { closeSync, openSync, readSync } from 'node:fs';
import { endianness } from 'node:os';
import { test } from 'node:test';

import { ZrqDecoder } from 'zorvex';
import { ZORVEX, encode } from '../support/native.js';

const LIMIT = 4 * 1024 * 1024;

function nativeDigest(path) {
  return new Promise((resolve, reject) => {
    const hash = createHash('sha256');
    const child = spawn(ZORVEX, ['--raw-le', path, '-'], { stdio: ['ignore', 'pipe', 'ignore'] });
    child.stdout.on('data', (data) => hash.update(data));
    child.on('error', reject);
    child.on('close', (status) => (status === 0 ? resolve(hash.digest('hex')) : reject(new Error(`zorvex: ${status}`))));
  });
}

test('a streamed decode of 10 minutes stays under 4 MiB of wasm memory', async (t) => {
  // The words are hashed as the native output's bytes, little-endian.
  assert.equal(endianness(), 'LE');
  const path = encode(['--snr', '30', '--demo', '600'], 'ten-minutes.zrq');
  const native = nativeDigest(path);
  const decoder = new ZrqDecoder({ format: 'int32' });
  await decoder.ready;
  const hash = createHash('sha256');
  let peak = decoder.memoryBytes;
  let frames = 0;
  const take = ({ channelData: [left, right], samplesDecoded }) => {
    const interleaved = new Int32Array(2 * samplesDecoded);
    for (let i = 0; i < samplesDecoded; ++i) {
      interleaved[2 * i] = left[i];
      interleaved[2 * i + 1] = right[i];
    }
    hash.update(new Uint8Array(interleaved.buffer));
    frames += samplesDecoded;
    peak = Math.max(peak, decoder.memoryBytes);
  };
  // Read from the file as a player reads from a network: 64 KiB at a time.
  const fd = openSync(path, 'r');
  const piece = new Uint8Array(65536);
  try {
    for (let n; (n = readSync(fd, piece)) > 0;) take(decoder.decode(piece.subarray(0, n)));
  } finally {
    closeSync(fd);
  }
  take(decoder.flush());
  t.diagnostic(`${frames} sample frames, peak wasm memory ${(peak / 1048576).toFixed(2)} MiB`);
  assert.equal(frames, 600 * 44100);
  assert.ok(peak < LIMIT, `peak ${peak} bytes`);
  assert.equal(hash.digest('hex'), await native);
  decoder.free();
});
