// SPDX-License-Identifier: BSD-3-Clause
// The WebAssembly package against its peer in Node.js: zorvex decoding a ZRQ
// stream and mpg123-decoder (WebAssembly too) decoding the MP2 of the same
// signal, each a whole file in memory to planar float samples, in the same
// process, after both modules are compiled; alternating runs. Prints the
// fastest time of each, the samples each made, and the ratio
// mpg123-decoder / zorvex (above 1: zorvex is faster).
//
//   node bench/node/peer_speed.mjs STREAM.zrq STREAM.mp2 [RUNS]
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';

import { MPEGDecoder } from 'mpg123-decoder';

import { ZrqDecoder } from '../../js/node.js';

const [zrqPath, mp2Path, runsArg] = process.argv.slice(2);
if (!zrqPath || !mp2Path) {
  console.error('usage: node bench/node/peer_speed.mjs STREAM.zrq STREAM.mp2 [RUNS]');
  process.exit(2);
}
const runs = Number(runsArg ?? 7);
const zrq = readFileSync(zrqPath);
const mp2 = readFileSync(mp2Path);

const zorvex = new ZrqDecoder();
await zorvex.ready;
const peer = new MPEGDecoder();
await peer.ready;

const best = { zorvex: Infinity, peer: Infinity };
const samples = { zorvex: 0, peer: 0 };
for (let i = 0; i < runs; ++i) {
  let t0 = performance.now();
  const z = zorvex.decodeFile(zrq);
  best.zorvex = Math.min(best.zorvex, performance.now() - t0);
  samples.zorvex = z.samplesDecoded;

  t0 = performance.now();
  const m = peer.decode(mp2);
  best.peer = Math.min(best.peer, performance.now() - t0);
  samples.peer = m.samplesDecoded;
  await peer.reset();
}
zorvex.free();
peer.free();
console.log(
  `zorvex ${(best.zorvex / 1000).toFixed(3)} s (${samples.zorvex} samples)  ` +
    `mpg123-decoder ${(best.peer / 1000).toFixed(3)} s (${samples.peer} samples)  ` +
    `ratio mpg123-decoder/zorvex ${(best.peer / best.zorvex).toFixed(2)}`,
);
