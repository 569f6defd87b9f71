// SPDX-License-Identifier: BSD-3-Clause
// The browser checks' side: the package decodes streams fetched from the
// test server, in the page and in a worker, and renders them through Web
// Audio; the results go back to the test, which holds them against the
// native build.
import { ErrorCode, ZrqDecoder, ZrqDecoderWebWorker, ZrqError } from '../../index.js';
import { joinPieces } from '../support/pieces.js';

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

window.checks = {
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

  errorCodes: ErrorCode,
};
document.getElementById('state').textContent = 'ready';
