// SPDX-License-Identifier: BSD-3-Clause
// ZrqDecoderWebWorker: a ZrqDecoder that runs in a worker of its own (a Web
// Worker in a browser, a worker thread in Node.js), so that a long decode
// never holds up the page. The same methods as ZrqDecoder, returning
// Promises; the samples come back as transferred buffers, not copies.
import { ZrqError } from './index.js';

const inNode =
  typeof process === 'object' && typeof process.versions === 'object' && typeof process.versions.node === 'string';

async function startWorker() {
  if (inNode) {
    const { Worker } = await import('node:worker_threads');
    const worker = new Worker(new URL('./worker.js', import.meta.url));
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
  // Written out in full so that bundlers see the worker and bring it along.
  const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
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

function rebuild(error) {
  if (error.code !== undefined) return new ZrqError(error.message, error.code);
  const Type = { TypeError, RangeError }[error.name] ?? Error;
  return new Type(error.message);
}

export class ZrqDecoderWebWorker {
  constructor(options) {
    this._pending = new Map();
    this._next = 1;
    this._freed = false;
    this._failure = null;
    this._worker = null;
    this.ready = startWorker().then((worker) => {
      this._worker = worker;
      worker.listen(
        (message) => this._answer(message),
        (error) => this._fail(error),
      );
      return this._call('init', [options ?? {}]);
    });
    this.ready.catch(() => {});
  }

  _answer({ id, ok, value, error }) {
    const waiting = this._pending.get(id);
    if (!waiting) return;
    this._pending.delete(id);
    if (this._pending.size === 0) this._worker.busy(false);
    if (ok) waiting.resolve(value);
    else waiting.reject(rebuild(error));
  }

  _fail(error) {
    this._failure = error;
    for (const waiting of this._pending.values()) waiting.reject(error);
    this._pending.clear();
  }

  _call(method, args, transfer = []) {
    if (this._freed) return Promise.reject(new Error('zorvex: this ZrqDecoderWebWorker has been freed; make a new one'));
    if (this._failure) return Promise.reject(this._failure);
    const id = this._next++;
    return new Promise((resolve, reject) => {
      this._pending.set(id, { resolve, reject });
      this._worker.busy(true);
      this._worker.post({ id, method, args }, transfer);
    });
  }

  async _callReady(method, args) {
    await this.ready;
    return this._call(method, args);
  }

  /** As ZrqDecoder.decodeFile; the bytes are copied to the worker. */
  decodeFile(bytes) {
    return this._callReady('decodeFile', [bytes]);
  }

  /** As ZrqDecoder.decode. */
  decode(chunk) {
    return this._callReady('decode', [chunk]);
  }

  /** As ZrqDecoder.flush. */
  flush() {
    return this._callReady('flush', []);
  }

  /** As ZrqDecoder.reset. */
  reset() {
    return this._callReady('reset', []);
  }

  /** Ends the worker; later calls reject. */
  async free() {
    if (this._freed) return;
    try {
      await this.ready;
    } catch {
      // a worker that never started has nothing to end
    }
    this._freed = true;
    const error = new Error('zorvex: this ZrqDecoderWebWorker has been freed; make a new one');
    for (const waiting of this._pending.values()) waiting.reject(error);
    this._pending.clear();
    if (this._worker) await this._worker.terminate();
  }
}
