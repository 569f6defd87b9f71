// SPDX-License-Identifier: BSD-3-Clause
// The package as a command: writes the words of a stream to standard output
// as zorvex --raw-le does (32-bit little-endian, left and right
// interleaved), for the benchmark and for comparing by hand.
//
//   node scripts/decode_raw.mjs STREAM.zrq > words.raw
import { readFileSync, writeSync } from 'node:fs';

import { ZrqFile } from '../node.js';

const [path] = process.argv.slice(2);
if (!path) {
  console.error('usage: node scripts/decode_raw.mjs STREAM.zrq > words.raw');
  process.exit(2);
}
const file = await ZrqFile.open(readFileSync(path), { format: 'int32' });
const frames = 65536;
const out = new Int32Array(2 * frames);
const bytes = new Uint8Array(out.buffer);
const littleEndian = new Uint8Array(Uint16Array.of(1).buffer)[0] === 1;
let status = 0;
for (;;) {
  const { channelData: [left, right], samplesDecoded: n, errors } = file.read(frames);
  for (let i = 0; i < n; ++i) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  if (!littleEndian) {
    const view = new DataView(out.buffer);
    for (let i = 0; i < 2 * n; ++i) view.setInt32(4 * i, out[i], true);
  }
  for (let at = 0; at < 8 * n;) at += writeSync(1, bytes, at, 8 * n - at);
  if (errors.length > 0) {
    console.error(`decode_raw: ${errors[0].message} (at sample frame ${errors[0].frame})`);
    status = 2;
  }
  if (n < frames) break;
}
file.free();
process.exitCode = status;
