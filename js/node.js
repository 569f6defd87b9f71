// SPDX-License-Identifier: BSD-3-Clause
// zorvex for Node.js: the same decoders as index.js, with
// ZrqDecoderWebWorker on a worker thread.
import { Worker } from 'node:worker_threads';

import { defineZorvex } from './core.js';
import { compressedWasm, createZorvexModule } from './dist/zorvex_wasm.js';
import { defineWorkerDecoder, workerSource } from './worker_client.js';

const zorvex = defineZorvex(createZorvexModule, compressedWasm);

// The worker runs the script as CommonJS, where require() is at hand.
const PRELUDE = `const { parentPort } = require('node:worker_threads');
const post = (message, transfer) => parentPort.postMessage(message, transfer);
const listen = (onMessage) => parentPort.on('message', onMessage);`;

let source = null;

function startWorker() {
  if (!source) source = workerSource(PRELUDE);
  const worker = new Worker(source, { eval: true });
  // An idle worker does not keep Node.js running; one with work does.
  worker.unref();
  return {
    post: (message, transfer) => worker.postMessage(message, transfer),
    listen: (onMessage, onError) => {
      worker.on('message', onMessage);
      worker.on('error', onError);
    },
    busy: (yes) => (yes ? worker.ref() : worker.unref()),
    terminate: () => worker.terminate(),
  };
}

export const { SAMPLE_RATE, ErrorCode, ZrqError, ZrqDecoder, ZrqFile } = zorvex;
export const ZrqDecoderWebWorker = defineWorkerDecoder(zorvex, startWorker);
