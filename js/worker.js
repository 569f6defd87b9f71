// SPDX-License-Identifier: BSD-3-Clause
// The worker side of ZrqDecoderWebWorker: one ZrqDecoder, its calls taken
// one after another in the order they were sent, every result or error
// posted back with the number of its call.
import { ZrqDecoder } from './index.js';

let decoder = null;

// The sample buffers go back transferred, not copied.
function buffersOf(value) {
  return value && Array.isArray(value.channelData) ? value.channelData.map((c) => c.buffer) : [];
}

function handle({ method, args }) {
  if (method === 'init') {
    decoder = new ZrqDecoder(args[0]);
    return decoder.ready;
  }
  if (!['decodeFile', 'decode', 'flush', 'reset', 'free'].includes(method)) {
    throw new Error(`zorvex: unknown worker call ${method}`);
  }
  return decoder[method](...args);
}

function serve(post) {
  let queue = Promise.resolve();
  return (message) => {
    queue = queue
      .then(() => handle(message))
      .then(
        (value) => post({ id: message.id, ok: true, value: value ?? null }, buffersOf(value)),
        (error) =>
          post({ id: message.id, ok: false, error: { name: error.name, message: error.message, code: error.code } }, []),
      );
  };
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  const receive = serve((message, transfer) => self.postMessage(message, transfer));
  self.onmessage = (event) => receive(event.data);
} else {
  const { parentPort } = await import('node:worker_threads');
  const receive = serve((message, transfer) => parentPort.postMessage(message, transfer));
  parentPort.on('message', receive);
}
