// SPDX-License-Identifier: BSD-3-Clause
// ZrqDecoderWebWorker: a ZrqDecoder that runs in a worker of its own (a Web
// Worker in a browser, a worker thread in Node.js), so that a long decode
// never holds up the page. The same methods as ZrqDecoder, returning
// Promises; the samples come back as transferred buffers, not copies.
import { defineZorvex } from './core.js';
import { createZorvexModule } from './dist/zorvex_wasm.js';
import { serveDecoder } from './worker_side.js';

// The text of a worker's script: the decoders and the loader from their own
// source, serving one decoder. `prelude` defines post(message, transfer)
// and listen(onMessage) for the kind of worker. Nothing in it is fetched,
// so a page can make it from a Blob URL whatever origin the package comes
// from; the WebAssembly comes with the first call, compiled.
export function workerSource(prelude) {
  return `'use strict';\n${prelude}\n(${serveDecoder})((${defineZorvex})(${createZorvexModule}, null), post, listen);\n`;
}

function rebuild(error, ZrqError) {
  if (error.code !== undefined) return new ZrqError(error.message, error.code);
  const Type = { TypeError, RangeError }[error.name] ?? Error;
  return new Type(error.message);
}

// The class over a way to start workers: startWorker() gives {post(message,
// transfer), listen(onMessage, onError), busy(yes), terminate()}.
export function defineWorkerDecoder(zorvex, startWorker) {
  const { ZrqError, checkOptions, compiledModule } = zorvex;
  return class ZrqDecoderWebWorker {
    constructor(options) {
      // Options are checked here as ZrqDecoder checks them, and the library's
      // verdict comes with `ready`.
      checkOptions(options);
      this._pending = new Map();
      this._next = 1;
      this._freed = false;
      this._failure = null;
      this._worker = null;
      // The worker hears from its worker before the module is compiled: a
      // worker the page may not start (a Content-Security-Policy without
      // blob: workers) rejects `ready`, whether it throws or fails later.
      this.ready = Promise.resolve()
        .then(() => {
          this._worker = startWorker();
          this._worker.listen(
            (message) => this._answer(message),
            (error) => this._fail(error),
          );
          return compiledModule();
        })
        .then((module) => this._call('init', [options ?? {}], { module }));
      this.ready.catch(() => {});
    }

    _answer({ id, ok, value, error }) {
      const waiting = this._pending.get(id);
      if (!waiting) return;
      this._pending.delete(id);
      if (this._pending.size === 0) this._worker.busy(false);
      if (ok) waiting.resolve(value);
      else waiting.reject(rebuild(error, ZrqError));
    }

    _fail(error) {
      this._failure = error;
      for (const waiting of this._pending.values()) waiting.reject(error);
      this._pending.clear();
    }

    _call(method, args, extra = {}) {
      if (this._freed) return Promise.reject(new Error('zorvex: this ZrqDecoderWebWorker has been freed; make a new one'));
      if (this._failure) return Promise.reject(this._failure);
      const id = this._next++;
      return new Promise((resolve, reject) => {
        this._pending.set(id, { resolve, reject });
        this._worker.busy(true);
        this._worker.post({ id, method, args, ...extra }, []);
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
  };
}
