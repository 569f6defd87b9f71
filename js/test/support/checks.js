// SPDX-License-Identifier: BSD-3-Clause
// The browser checks' side: the package decodes streams fetched from the
// test server, in the page and in a worker, and renders them through Web
// Audio; the results go back to the test, which holds them against the
// native build. The package comes as an argument, however the page got it
// (from its own origin, from another, through a bundler).
import { joinPieces } from './pieces.js';

async function fetchBytes(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// SHA-256 of the words interleaved, little-endian: the bytes of
// zorvex --raw-le.
async function digest([left, right]) {
  const words = new DataView(new ArrayBuffer(left.length * 8));
  for (let i = 0; i < left.length; ++i) {
    words.setInt32(8 * i, left[i], true);
    words.setInt32(8 * i + 4, right[i], true);
  }
  const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', words.buffer));
  return Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('');
}

async function streamed(decoder, bytes, size) {
  const pieces = [];
  for (let at = 0; at < bytes.length; at += size) pieces.push((await decoder.decode(bytes.subarray(at, at + size))).channelData);
  pieces.push((await decoder.flush()).channelData);
  return joinPieces(pieces, Int32Array);
}

export function makeChecks({ ZrqDecoder, ZrqDecoderWebWorker, ZrqError }) {
  return {
    async inPage(url, options) {
      const bytes = await fetchBytes(url);
      const decoder = new ZrqDecoder({ format: 'int32', ...options });
      await decoder.ready;
      const whole = decoder.decodeFile(bytes);
      const result = {
        samplesDecoded: whole.samplesDecoded,
        tag: whole.info.tag,
        errors: whole.errors,
        digest: await digest(whole.channelData),
        streamed: await digest(await streamed(decoder, bytes, 4099)),
      };
      decoder.free();
      return result;
    },

    async inWorker(url, options) {
      const bytes = await fetchBytes(url);
      const worker = new ZrqDecoderWebWorker({ format: 'int32', ...options });
      await worker.ready;
      const whole = await worker.decodeFile(bytes);
      const result = {
        samplesDecoded: whole.samplesDecoded,
        isInt32: whole.channelData[0] instanceof Int32Array,
        digest: await digest(whole.channelData),
        streamed: await digest(await streamed(worker, bytes, 65536)),
      };
      try {
        await worker.decodeFile(new TextEncoder().encode('no stream at all, only words'));
        result.refused = null;
      } catch (error) {
        result.refused = { isZrqError: error instanceof ZrqError, code: error.code, message: error.message };
      }
      await worker.free();
      return result;
    },

    // The float samples played through an OfflineAudioContext at the
    // stream's rate, with nothing between source and destination: what comes
    // out is what went in.
    async rendered(url) {
      const bytes = await fetchBytes(url);
      const decoder = new ZrqDecoder({ format: 'float32' });
      await decoder.ready;
      const { channelData, samplesDecoded, sampleRate } = decoder.decodeFile(bytes);
      decoder.free();
      const context = new OfflineAudioContext(2, samplesDecoded, sampleRate);
      const buffer = context.createBuffer(2, samplesDecoded, sampleRate);
      buffer.copyToChannel(channelData[0], 0);
      buffer.copyToChannel(channelData[1], 1);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.start();
      const out = await context.startRendering();
      let differences = 0;
      let energy = 0;
      for (let c = 0; c < 2; ++c) {
        const got = out.getChannelData(c);
        for (let i = 0; i < samplesDecoded; ++i) {
          if (got[i] !== channelData[c][i]) ++differences;
          energy += got[i] * got[i];
        }
      }
      return { length: out.length, channels: out.numberOfChannels, sampleRate: out.sampleRate, differences, energy };
    },

    // Whether a worker decoder starts: what its constructor threw, or what
    // its `ready` rejected with.
    async workerStarts() {
      let worker;
      try {
        worker = new ZrqDecoderWebWorker();
      } catch (error) {
        return { thrown: String(error), rejected: null };
      }
      try {
        await worker.ready;
        return { thrown: null, rejected: null };
      } catch (error) {
        return { thrown: null, rejected: String(error) };
      } finally {
        await worker.free();
      }
    },

    // Workers and decoders made one after another share one compiled module:
    // the page compiles it once, and the workers' script carries none of it.
    // Run first on a fresh page.
    async sharing(url) {
      const bytes = await fetchBytes(url);
      const compiles = [];
      const scripts = [];
      const saved = { compile: WebAssembly.compile, instantiate: WebAssembly.instantiate, Module: WebAssembly.Module,
        compileStreaming: WebAssembly.compileStreaming, createObjectURL: URL.createObjectURL };
      WebAssembly.compile = (...args) => (compiles.push('compile'), saved.compile(...args));
      WebAssembly.compileStreaming = (...args) => (compiles.push('compileStreaming'), saved.compileStreaming(...args));
      WebAssembly.instantiate = (what, ...rest) => {
        if (!(what instanceof saved.Module)) compiles.push('instantiate');
        return saved.instantiate(what, ...rest);
      };
      WebAssembly.Module = new Proxy(saved.Module, {
        construct: (target, args) => (compiles.push('Module'), new target(...args)),
      });
      URL.createObjectURL = (blob) => {
        scripts.push(blob.text());
        return saved.createObjectURL(blob);
      };
      try {
        const workers = [0, 1, 2].map(() => new ZrqDecoderWebWorker({ format: 'int32' }));
        const decoders = [0, 1].map(() => new ZrqDecoder({ format: 'int32' }));
        await Promise.all([...workers, ...decoders].map((d) => d.ready));
        const digests = [];
        for (const worker of workers) digests.push(await digest((await worker.decodeFile(bytes)).channelData));
        for (const decoder of decoders) digests.push(await digest(decoder.decodeFile(bytes).channelData));
        await Promise.all(workers.map((w) => w.free()));
        decoders.forEach((d) => d.free());
        const texts = await Promise.all(scripts);
        const longestBase64 = (text) => Math.max(0, ...(text.match(/[A-Za-z0-9+/=]{200,}/g) ?? []).map((run) => run.length));
        return { compiles, digests, scripts: texts.map((text) => ({ length: text.length, longestBase64: longestBase64(text) })) };
      } finally {
        Object.assign(WebAssembly, { compile: saved.compile, instantiate: saved.instantiate, Module: saved.Module,
          compileStreaming: saved.compileStreaming });
        URL.createObjectURL = saved.createObjectURL;
      }
    },
  };
}
