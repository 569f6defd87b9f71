// SPDX-License-Identifier: BSD-3-Clause
// The package and the demo page in headless Chromium, served as static
// files: the words against the native build, Web Audio rendering, the
// worker, and the demo page's info panel, damage report and WAVE files.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';
import { after, before, describe, test } from 'node:test';

import { launch, serve } from '../support/browser.js';
import {
  REPO, VERSIONS, ZORVEX, cliFrame, cliWords, libraryTexts, reference, scratchDir, streams, tagOf,
} from '../support/native.js';

let made;
let server;
let chromium;
const pageErrors = [];

function nativeDigest(path, options = {}) {
  const words = cliWords(path, options);
  return createHash('sha256').update(new Uint8Array(words.buffer, words.byteOffset, words.byteLength)).digest('hex');
}

const streamUrl = (path) => `${server.url}/streams/${basename(path)}`;

async function openPage(path) {
  const page = await chromium.browser.newPage();
  page.on('pageerror', (error) => pageErrors.push(`${path}: ${error.message}`));
  page.on('console', (message) => {
    if (message.type() === 'error') pageErrors.push(`${path}: ${message.text()}`);
  });
  await page.goto(`${server.url}${path}`);
  return page;
}

before(async () => {
  made = streams();
  const whole = readFileSync(made.sv7);
  writeFileSync(join(scratchDir(), 'cut.zrq'), whole.subarray(0, Math.floor(whole.length * 0.6)));
  server = await serve({ '/': REPO, '/streams/': scratchDir() });
  chromium = await launch();
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

describe('the package in a page', () => {
  let page;
  before(async () => {
    page = await openPage('/js/test/browser/page.html');
    await page.waitForFunction(() => window.checks !== undefined);
  });
  after(() => page.close());

  for (const version of VERSIONS) {
    for (const options of [{}, { bits: 16, shape: true }]) {
      test(`SV${version} ${JSON.stringify(options)}: the words of zorvex --raw-le, whole and streamed`, async () => {
        const path = made[`sv${version}-tag`];
        const got = await page.evaluate((url, o) => window.checks.inPage(url, o), streamUrl(path), options);
        const native = nativeDigest(path, options);
        assert.equal(got.digest, native);
        assert.equal(got.streamed, native);
        assert.deepEqual(got.tag, tagOf(version).expected);
        assert.deepEqual(got.errors, []);
      });
    }
  }

  test('a truncated stream: the good words, then the library\'s error', async () => {
    const path = join(scratchDir(), 'cut.zrq');
    const native = reference(path)[0];
    const got = await page.evaluate((url) => window.checks.inPage(url, {}), streamUrl(path));
    assert.equal(got.samplesDecoded, native.count);
    assert.equal(got.digest, createHash('sha256').update(new Uint8Array(native.words.buffer)).digest('hex'));
    assert.deepEqual(got.errors, [{ code: native.code, message: libraryTexts()[native.code], frame: native.count,
      streamFrame: cliFrame(path) }]);
  });

  test('the worker variant gives the same words and the library\'s errors', async () => {
    const path = made['sv6-tag'];
    const got = await page.evaluate((url) => window.checks.inWorker(url, { bits: 20 }), streamUrl(path));
    const native = nativeDigest(path, { bits: 20 });
    assert.equal(got.isInt32, true);
    assert.equal(got.digest, native);
    assert.equal(got.streamed, native);
    assert.deepEqual(got.refused, { isZrqError: true, code: -5, message: libraryTexts()[-5] });
  });

  test('rendered through an OfflineAudioContext, the samples come out as they went in', async () => {
    const path = made.sv7;
    const got = await page.evaluate((url) => window.checks.rendered(url), streamUrl(path));
    assert.equal(got.length, cliWords(path).length / 2);
    assert.equal(got.channels, 2);
    assert.equal(got.sampleRate, 44100);
    assert.ok(got.energy > 1, 'the rendering has a signal');
    assert.equal(got.differences, 0);
  });
});

describe('one compiled module', () => {
  test('three workers and two decoders: one compile in the page, no WebAssembly in the workers\' script', async () => {
    const page = await openPage('/js/test/browser/page.html');
    await page.waitForFunction(() => window.checks !== undefined);
    const path = made['sv5-tag'];
    const got = await page.evaluate((url) => window.checks.sharing(url), streamUrl(path));
    await page.close();
    assert.deepEqual(got.compiles, ['compile']);
    assert.deepEqual(got.digests, Array(5).fill(nativeDigest(path, {})));
    // One script for all the workers, made from the package's own code.
    assert.equal(got.scripts.length, 1);
    assert.ok(got.scripts[0].length > 10000, `a script of ${got.scripts[0].length} characters`);
    assert.ok(got.scripts[0].longestBase64 < 1000, `base64 of ${got.scripts[0].longestBase64} characters in it`);
  });
});

// The page on one origin, the package on another that allows it (a CDN):
// a worker cannot be made from a script of another origin, but from a Blob
// URL of the page's own.
describe('the package from another origin', () => {
  let other;
  let page;
  before(async () => {
    other = await serve({ '/': REPO }, { cors: true });
    assert.notEqual(new URL(other.url).origin, new URL(server.url).origin);
    page = await openPage(`/js/test/browser/cross_origin.html?package=${encodeURIComponent(other.url)}`);
    await page.waitForFunction(() => window.checks !== undefined);
  });
  after(async () => {
    await page?.close();
    await other?.close();
  });

  test('its worker decodes as in its own origin', async () => {
    const path = made['sv7-tag'];
    const got = await page.evaluate((url) => window.checks.inWorker(url, {}), streamUrl(path));
    const native = nativeDigest(path, {});
    assert.equal(got.digest, native);
    assert.equal(got.streamed, native);
    assert.deepEqual(got.refused, { isZrqError: true, code: -5, message: libraryTexts()[-5] });
  });

  test('and so does a decoder in the page', async () => {
    const path = made['sv4-tag'];
    const got = await page.evaluate((url) => window.checks.inPage(url, { bits: 16 }), streamUrl(path));
    assert.equal(got.digest, nativeDigest(path, { bits: 16 }));
  });
});

describe('the demo page', () => {
  let page;
  let downloads;
  before(async () => {
    downloads = join(scratchDir(), 'downloads');
    mkdirSync(downloads);
    page = await openPage('/web/');
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  });
  after(() => page.close());

  async function load(path) {
    const input = await page.$('#file');
    await input.uploadFile(path);
    await page.waitForFunction((name) => document.getElementById('file-name').textContent === name &&
      /Ready|damaged|cannot/.test(document.getElementById('status').textContent), {}, basename(path));
  }

  const panel = (id) => page.$$eval(`#${id} dt`, (terms) =>
    Object.fromEntries(terms.map((dt) => [dt.textContent, dt.nextElementSibling.textContent])));

  test('a tagged stream: its facts and tag in the info panel', async () => {
    const path = made['sv7-tag'];
    await load(path);
    const tag = await panel('tag');
    const expected = tagOf(7).expected;
    assert.equal(tag.Title, expected.title);
    assert.equal(tag.Album, expected.album);
    assert.equal(tag.Year, expected.year);
    // A genre number that names none shows no row.
    assert.equal(tag.Genre, expected.genre ?? undefined);
    assert.equal(tag.Comment, expected.comment);
    const facts = await panel('facts');
    assert.equal(facts.Version, 'SV7');
    assert.equal(facts['Sample frames'], String(cliWords(path).length / 2));
    assert.equal(facts['Highest band'], '20');
    assert.match(await page.$eval('#status', (e) => e.textContent), /^Ready: 0:01\.3 /);
    assert.equal(await page.$eval('#player', (e) => e.hidden), false);
  });

  test('play, pause and the seek bar', async () => {
    await load(made.sv4);
    const label = () => page.$eval('#play', (e) => e.getAttribute('aria-label'));
    const shown = () => page.$eval('#position', (e) => e.value);
    assert.equal(await shown(), '0:00.0 / 0:01.3');
    await page.click('#play');
    assert.equal(await label(), 'Pause');
    // The audio clock moves the position on.
    await page.waitForFunction(() => !document.getElementById('position').value.startsWith('0:00.0'));
    await page.click('#play');
    assert.equal(await label(), 'Play');
    const paused = await shown();
    assert.match(paused, /^0:0[01]\.\d \/ 0:01\.3$/);
    await new Promise((resolve) => setTimeout(resolve, 300));
    assert.equal(await shown(), paused, 'a paused player stands still');
    // Dragging the seek bar moves the position there.
    await page.$eval('#seek', (e) => {
      e.value = '0.95';
      e.dispatchEvent(new Event('input'));
    });
    assert.equal(await shown(), '0:00.9 / 0:01.3');
    // Played from there to the end, the player stops at the end.
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('play').getAttribute('aria-label') === 'Play');
    assert.equal(await shown(), '0:01.3 / 0:01.3');
  });

  for (const bits of [16, 24]) {
    test(`Save as WAVE, ${bits} bits: the bytes of zorvex --bits ${bits} --pack`, async () => {
      const path = made['sv5-tag'];
      await load(path);
      await page.select('#save-bits', String(bits));
      await page.click('#save-button');
      const file = join(downloads, 'sv5-tag.wav');
      await page.waitForFunction(() => /^Saved /.test(document.getElementById('status').textContent));
      // The browser writes the download under a temporary name first.
      for (let i = 0; i < 200 && !(existsSync(file) && readdirSync(downloads).length === 1); ++i) {
        await new Promise((resolve) => setTimeout(resolve, 50));
      }
      const native = join(scratchDir(), `native${bits}.wav`);
      execFileSync(ZORVEX, ['--quiet', '--bits', String(bits), '--pack', path, native]);
      assert.ok(readFileSync(file).equals(readFileSync(native)), `${bits}-bit WAVE differs from the native one`);
      execFileSync('rm', ['-f', file]);
    });
  }

  test('a damaged file plays up to the damage and the page says so', async () => {
    const path = join(scratchDir(), 'cut.zrq');
    await load(path);
    const good = reference(path)[0].count;
    const seconds = (Math.floor((good / 44100) * 10 + 1e-6) / 10).toFixed(1);
    const status = await page.$eval('#status', (e) => ({ text: e.textContent, kind: e.className }));
    assert.match(status.kind, /damaged/);
    assert.ok(status.text.includes(`damaged at 0:0${seconds}`), status.text);
    assert.ok(status.text.includes(libraryTexts()[-8]), status.text);
    assert.equal(await page.$eval('#play', (e) => e.disabled), false);
    assert.equal(await page.$eval('#position', (e) => e.value), `0:00.0 / 0:0${seconds}`);
  });

  test('input that is no ZRQ file gets the library\'s reason', async () => {
    const path = join(scratchDir(), 'not-a-stream.zrq');
    writeFileSync(path, 'plain text, no stream\n'.repeat(50));
    await load(path);
    const status = await page.$eval('#status', (e) => e.textContent);
    assert.equal(status, `not-a-stream.zrq cannot be played: ${libraryTexts()[-5]}.`);
    assert.equal(await page.$eval('#info', (e) => e.hidden), true);
  });

  test('no errors on the pages\' consoles', () => {
    assert.deepEqual(pageErrors, []);
  });
});
