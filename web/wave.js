// SPDX-License-Identifier: BSD-3-Clause
// A WAVE file of 32-bit sample words cut to 16 or 24 bits, laid out as the
// zorvex command line writes it with --pack: the 44-byte header of a PCM
// file (format tag 1, also at 24 bits) and the top bytes of each word,
// little-endian, left and right interleaved. Made in pieces, so that a long
// file becomes a Blob of parts and never one array in memory.

function checkBits(bits) {
  if (bits !== 16 && bits !== 24) throw new RangeError('WAVE files here have 16 or 24 bits');
}

// The header of a file of `frames` sample frames.
export function waveHeader(frames, bits) {
  checkBits(bits);
  const bytesPerSample = bits / 8;
  const dataBytes = frames * 2 * bytesPerSample;
  const view = new DataView(new ArrayBuffer(44));
  const text = (at, s) => [...s].forEach((c, i) => view.setUint8(at + i, c.charCodeAt(0)));
  text(0, 'RIFF');
  view.setUint32(4, 36 + dataBytes, true);
  text(8, 'WAVE');
  text(12, 'fmt ');
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 2, true);
  view.setUint32(24, 44100, true);
  view.setUint32(28, 44100 * 2 * bytesPerSample, true);
  view.setUint16(32, 2 * bytesPerSample, true);
  view.setUint16(34, bits, true);
  text(36, 'data');
  view.setUint32(40, dataBytes, true);
  return new Uint8Array(view.buffer);
}

// The sample bytes of planar words [left, right].
export function waveSamples([left, right], bits) {
  checkBits(bits);
  const bytesPerSample = bits / 8;
  const out = new Uint8Array(left.length * 2 * bytesPerSample);
  let at = 0;
  for (let i = 0; i < left.length; ++i) {
    for (const word of [left[i], right[i]]) {
      const top = word >> (32 - bits);
      out[at] = top & 0xff;
      out[at + 1] = (top >> 8) & 0xff;
      if (bits === 24) out[at + 2] = (top >> 16) & 0xff;
      at += bytesPerSample;
    }
  }
  return out;
}
