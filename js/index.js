// SPDX-License-Identifier: BSD-3-Clause
// zorvex for JavaScript: the ZRQ decoder of libzorvex compiled to
// WebAssembly. The words are those of the native library and command line,
// bit for bit. This is the package for browsers, workers and bundlers: it
// imports nothing from Node.js, and its worker is made from a Blob URL
// (node.js is the package's Node.js side).
import { defineZorvex } from './core.js';
import { compressedWasm, createZorvexModule } from './dist/zorvex_wasm.js';
import { defineWorkerDecoder, workerSource } from './worker_client.js';

const zorvex = defineZorvex(createZorvexModule, compressedWasm);

const PRELUDE = `const post = (message, transfer) => self.postMessage(message, transfer);
const listen = (onMessage) => { self.onmessage = (event) => onMessage(event.data); };`;

// One script for all the workers of the page.
let scriptUrl = null;

function startWorker() {
  if (!scriptUrl) scriptUrl = URL.createObjectURL(new Blob([workerSource(PRELUDE)], { type: 'text/javascript' }));
  const worker = new Worker(scriptUrl);
  return {
    post: (message, transfer) => worker.postMessage(message, transfer),
    listen: (onMessage, onError) => {
      worker.onmessage = (event) => onMessage(event.data);
      worker.onerror = (event) => {
        event.preventDefault();
        onError(new Error(`zorvex: the worker failed: ${event.message || 'it could not be loaded'}`));
      };
    },
    busy: () => {},
    terminate: () => worker.terminate(),
  };
}

export const { SAMPLE_RATE, ErrorCode, ZrqError, ZrqDecoder, ZrqFile } = zorvex;
export const ZrqDecoderWebWorker = defineWorkerDecoder(zorvex, startWorker);
