// SPDX-License-Identifier: BSD-3-Clause
// The worker side of ZrqDecoderWebWorker: one ZrqDecoder, its calls taken
// one after another in the order they were sent, every result or error
// posted back with the number of its call. Like defineZorvex, this function
// runs from its own text in the worker, so it refers to nothing outside it:
// `zorvex` is what defineZorvex returned there, `post(message, transfer)`
// and `listen(onMessage)` the worker's end of the channel.
export function serveDecoder(zorvex, post, listen) {
  let decoder = null;

  // The sample buffers go back transferred, not copied.
  function buffersOf(value) {
    return value && Array.isArray(value.channelData) ? value.channelData.map((c) => c.buffer) : [];
  }

  // The first call brings the options and the module the page compiled.
  function handle({ method, args, module }) {
    if (method === 'init') {
      zorvex.useModule(module);
      decoder = new zorvex.ZrqDecoder(args[0]);
      return decoder.ready;
    }
    if (!['decodeFile', 'decode', 'flush', 'reset', 'free'].includes(method)) {
      throw new Error(`zorvex: unknown worker call ${method}`);
    }
    return decoder[method](...args);
  }

  let queue = Promise.resolve();
  listen((message) => {
    queue = queue
      .then(() => handle(message))
      .then(
        (value) => post({ id: message.id, ok: true, value: value ?? null }, buffersOf(value)),
        (error) =>
          post({ id: message.id, ok: false, error: { name: error.name, message: error.message, code: error.code } }, []),
      );
  });
}
