// SPDX-License-Identifier: BSD-3-Clause
// The package against the words the format defines, not only against the
// native build of the same tree (which a fault of the shared core would
// fool alike): the streams of the native suite's portable-words test,
// decoded here, must give the checksums that test records, for every option
// set it records.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, describe, test } from 'node:test';

import { ZrqDecoder, ZrqFile } from 'zorvex';
import { fnv1a64, portableStreams } from '../support/native.js';

// The bytes zorvex --raw-le writes for planar words: 32-bit words, or with
// --pack 16-bit samples, little-endian, left and right interleaved.
function rawLittleEndian([left, right]) {
  const width = left.BYTES_PER_ELEMENT;
  const view = new DataView(new ArrayBuffer(left.length * 2 * width));
  const put = width === 2 ? (at, v) => view.setInt16(at, v, true) : (at, v) => view.setInt32(at, v, true);
  for (let i = 0; i < left.length; ++i) {
    put(2 * width * i, left[i]);
    put(2 * width * i + width, right[i]);
  }
  return new Uint8Array(view.buffer);
}

// A recorded option set as the package's options: the command line's
// switches, --pack as 16-bit samples, --start as a seek in seconds.
function asPackage(switches) {
  const options = { format: 'int32' };
  let start = null;
  for (let i = 0; i < switches.length; ++i) {
    const name = switches[i].slice(2);
    if (name === 'shape') options.shape = true;
    else if (name === 'pack') options.format = 'int16';
    else if (name === 'start') start = Number(switches[++i]);
    else options[name] = Number(switches[++i]);
  }
  return { options, start };
}

// The bytes of zorvex --raw-le with those switches, from the package.
async function rawWords(bytes, { options, start }) {
  if (start === null) {
    const decoder = new ZrqDecoder(options);
    await decoder.ready;
    const { channelData, errors } = decoder.decodeFile(bytes);
    decoder.free();
    assert.deepEqual(errors, []);
    return rawLittleEndian(channelData);
  }
  const file = await ZrqFile.open(bytes, options);
  file.seekSeconds(start);
  const pieces = [];
  for (let got; (got = file.read(5000)).samplesDecoded > 0;) pieces.push(rawLittleEndian(got.channelData));
  file.free();
  return Buffer.concat(pieces);
}

let streams;
before(() => {
  streams = portableStreams();
});

describe('the recorded words of the native suite', () => {
  test('the streams are the recorded ones, byte for byte', () => {
    assert.ok(streams.length >= 4);
    for (const { name, path, bytes } of streams) assert.equal(fnv1a64(readFileSync(path)), bytes, name);
  });

  test('every stream with every recorded option set gives the recorded checksum', async () => {
    for (const { name, path, words } of streams) {
      const bytes = readFileSync(path);
      for (const set of words) {
        const raw = await rawWords(bytes, asPackage(set.switches));
        assert.ok(raw.length > 0, `${name}, ${set.name}`);
        const sum = fnv1a64(raw);
        assert.equal(`0x${sum.toString(16).padStart(16, '0')}`, `0x${set.sum.toString(16).padStart(16, '0')}`,
          `${name}, ${set.name} (${set.switches.join(' ')})`);
      }
    }
  });
});
