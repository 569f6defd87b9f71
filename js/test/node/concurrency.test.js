// SPDX-License-Identifier: BSD-3-Clause
// Many decoders at once, in one thread and in workers: each gives its own
// stream's words, whatever the others do in between.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { before, test } from 'node:test';

import { ErrorCode, ZrqDecoder, ZrqDecoderWebWorker } from 'zorvex';
import { OPTION_SETS, VERSIONS, assertSameWords, cliWords, joinPieces, streams, toFloat } from '../support/native.js';

let made;
before(() => {
  made = streams();
});

test('20 decoders streaming at once, their pieces interleaved', async () => {
  const sets = Object.entries(OPTION_SETS).filter(([, o]) => !o.clip);
  const jobs = Array.from({ length: 20 }, (_, i) => {
    const version = VERSIONS[i % 4];
    const [name, options] = sets[i % sets.length];
    const path = made[`sv${version}`];
    return { what: `decoder ${i}: SV${version}, ${name}`, bytes: readFileSync(path), options, path,
      decoder: new ZrqDecoder({ format: 'int32', ...options }), pieces: [], step: 1000 + 337 * i };
  });
  await Promise.all(jobs.map((job) => job.decoder.ready));
  for (let round = 0; jobs.some((job) => round * job.step < job.bytes.length); ++round) {
    for (const job of jobs) {
      const at = round * job.step;
      if (at < job.bytes.length) job.pieces.push(job.decoder.decode(job.bytes.subarray(at, at + job.step)).channelData);
    }
  }
  for (const job of jobs) {
    job.pieces.push(job.decoder.flush().channelData);
    assertSameWords(joinPieces(job.pieces, Int32Array), cliWords(job.path, job.options), undefined, job.what);
    job.decoder.free();
  }
});

test('workers decode whole files and streams off the main thread, all at once', async () => {
  const workers = VERSIONS.map((version) => ({
    version,
    worker: new ZrqDecoderWebWorker({ format: version % 2 ? 'float32' : 'int32', bits: 16 }),
  }));
  await Promise.all(workers.map(({ worker }) => worker.ready));
  const results = await Promise.all(workers.map(async ({ version, worker }) => {
    const bytes = readFileSync(made[`sv${version}-tag`]);
    const whole = worker.decodeFile(bytes);
    const pieces = [];
    for (let at = 0; at < bytes.length; at += 20000) pieces.push(worker.decode(bytes.subarray(at, at + 20000)));
    pieces.push(worker.flush());
    return { version, whole: await whole, pieces: await Promise.all(pieces) };
  }));
  for (const { version, whole, pieces } of results) {
    const words = cliWords(made[`sv${version}-tag`], { bits: 16 });
    const convert = version % 2 ? toFloat : undefined;
    const Type = version % 2 ? Float32Array : Int32Array;
    assertSameWords(whole.channelData, words, convert, `worker SV${version} decodeFile`);
    assert.ok(whole.channelData[0] instanceof Type);
    assert.equal(whole.info.tag.year, version % 2 ? '2001' : '1999');
    assert.deepEqual(whole.errors, []);
    assertSameWords(joinPieces(pieces.map((p) => p.channelData), Type), words, convert, `worker SV${version} stream`);
  }
  await Promise.all(workers.map(({ worker }) => worker.free()));
});

test('a worker reports a damaged stream as the decoder does, and reset works through it', async () => {
  const bytes = readFileSync(made.sv7);
  const cut = bytes.subarray(0, bytes.length >> 1);
  const local = new ZrqDecoder({ format: 'int32' });
  await local.ready;
  const expected = local.decodeFile(cut);
  assert.equal(expected.errors[0].code, ErrorCode.ETRUNCATED);
  const worker = new ZrqDecoderWebWorker({ format: 'int32' });
  const got = await worker.decodeFile(cut);
  assert.deepEqual(got.errors, expected.errors);
  assert.deepEqual(got.channelData, expected.channelData);
  await worker.decode(bytes.subarray(0, 30000));
  await worker.reset();
  const fresh = await worker.decode(bytes);
  const rest = await worker.flush();
  assertSameWords(joinPieces([fresh.channelData, rest.channelData], Int32Array), cliWords(made.sv7), undefined, 'reset');
  await worker.free();
});
