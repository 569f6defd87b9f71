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
  REPO, VERSIONS, WORKER_REFUSAL_TEXT, ZORVEX, cli, cliEnding, cliWords, encode, libraryTexts, reference, refusalOf,
  scratchDir, streams, tagOf, toFloat,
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

async function openPage(path, setUp = null) {
  const page = await chromium.browser.newPage();
  if (setUp) await page.evaluateOnNewDocument(setUp);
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
  made.long = encode(['--snr', '30', '--demo', '30'], 'thirty-seconds.zrq');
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
      ...cliEnding(path) }]);
  });

  test('the worker variant gives the same words and the library\'s errors', async () => {
    const path = made['sv6-tag'];
    const got = await page.evaluate((url) => window.checks.inWorker(url, { bits: 20 }), streamUrl(path));
    const native = nativeDigest(path, { bits: 20 });
    assert.equal(got.isInt32, true);
    assert.equal(got.digest, native);
    assert.equal(got.streamed, native);
    assert.deepEqual(got.refused, { isZrqError: true, code: -5, message: refusalOf(WORKER_REFUSAL_TEXT) });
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
    // Any origin may load its files, as from a CDN.
    other = await serve({ '/': REPO }, { 'access-control-allow-origin': '*' });
    assert.notEqual(new URL(other.url).origin, new URL(server.url).origin);
    page = await openPage(`/js/test/browser/page.html?package=${encodeURIComponent(other.url)}`);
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
    assert.deepEqual(got.refused, { isZrqError: true, code: -5, message: refusalOf(WORKER_REFUSAL_TEXT) });
  });

  test('and so does a decoder in the page', async () => {
    const path = made['sv4-tag'];
    const got = await page.evaluate((url) => window.checks.inPage(url, { bits: 16 }), streamUrl(path));
    assert.equal(got.digest, nativeDigest(path, { bits: 16 }));
  });
});

// Before the page's scripts: every buffer the page plays is recorded (the
// left channel), to be checked against the decode.
function recordPlayback() {
  window.played = [];
  const copy = AudioBuffer.prototype.copyToChannel;
  AudioBuffer.prototype.copyToChannel = function (source, channel, ...rest) {
    if (channel === 0) window.played.push(Float32Array.from(source));
    return copy.call(this, source, channel, ...rest);
  };
}

// SHA-256 of the left channel's floats of a stream from `from` on, as
// bytes, little-endian: what the page must have played.
function playedDigest(path, from) {
  const words = cliWords(path);
  const left = Float32Array.from({ length: words.length / 2 - from }, (_, i) => toFloat(words[2 * (from + i)]));
  return createHash('sha256').update(new Uint8Array(left.buffer)).digest('hex');
}

// A computed CSS colour as {r, g, b} of 0 to 255 and its alpha: "rgb(…)",
// "rgba(…)" or "color(srgb r g b / a)" with components of 0 to 1.
function parseColor(color) {
  const n = color.match(/-?[\d.]+(?:e-?\d+)?/g).map(Number);
  const scale = color.startsWith('color(') ? 255 : 1;
  return { r: n[0] * scale, g: n[1] * scale, b: n[2] * scale, a: n[3] ?? 1 };
}

// The contrast ratio of a colour over an opaque background, as WCAG
// defines it (a translucent colour is first laid over the background).
function contrast(color, background) {
  const under = parseColor(background);
  const over = parseColor(color);
  const mixed = Object.fromEntries(['r', 'g', 'b'].map((k) => [k, over.a * over[k] + (1 - over.a) * under[k]]));
  const luminance = (c) => {
    const [r, g, b] = [c.r, c.g, c.b].map((value) => {
      const v = value / 255;
      return v <= 0.04045 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(mixed), luminance(under)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

// A page whose Content-Security-Policy allows no workers: the worker
// decoder says so through `ready`, and the demo page decodes in the page.
describe('a page that may start no worker', () => {
  let strict;
  before(async () => {
    strict = await serve({ '/': REPO, '/streams/': scratchDir() }, { 'content-security-policy': "worker-src 'none'" });
  });
  after(() => strict?.close());

  test('the worker decoder rejects ready, the page decoder decodes, and so does the demo page', async () => {
    const page = await chromium.browser.newPage();
    await page.goto(`${strict.url}/js/test/browser/page.html`);
    await page.waitForFunction(() => window.checks !== undefined);
    const path = made['sv6-tag'];
    const got = await page.evaluate(async (url) => ({
      worker: await window.checks.workerStarts(),
      inPage: await window.checks.inPage(url, {}),
    }), `${strict.url}/streams/${basename(path)}`);
    assert.equal(got.worker.thrown, null);
    assert.notEqual(got.worker.rejected, null);
    assert.equal(got.inPage.digest, nativeDigest(path, {}));
    await page.goto(`${strict.url}/web/`);
    await (await page.$('#file')).uploadFile(path);
    await page.waitForFunction(() => /Ready|damaged|cannot/.test(document.getElementById('status').textContent));
    assert.match(await page.$eval('#status', (e) => e.textContent), /^Ready: 0:01\.3 /);
    await page.close();
  });
});

describe('the demo page', () => {
  let page;
  let downloads;
  before(async () => {
    downloads = join(scratchDir(), 'downloads');
    mkdirSync(downloads);
    page = await openPage('/web/', recordPlayback);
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
  // What a person sees: the sections shown, the buttons that work, the
  // rows of facts.
  const seen = () => page.evaluate(() => ({
    drop: document.getElementById('drop').checkVisibility(),
    player: document.getElementById('player').checkVisibility(),
    info: document.getElementById('info').checkVisibility(),
    save: document.getElementById('save').checkVisibility(),
    play: !document.getElementById('play').disabled,
    saveButton: !document.getElementById('save-button').disabled,
    facts: document.querySelectorAll('#facts dt, #tag dt').length,
  }));
  const shown = () => page.$eval('#position', (e) => e.textContent);
  const NOTHING = { drop: true, player: false, info: false, save: false, play: false, saveButton: false, facts: 0 };

  test('with no file, only the file chooser shows: nothing to play, show or save', async () => {
    assert.deepEqual(await seen(), NOTHING);
  });

  test('a tagged stream: its facts and tag in the info panel, the player and the WAVE button', async () => {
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
    const state = await seen();
    assert.deepEqual({ ...state, facts: state.facts > 10 }, { ...NOTHING, player: true, info: true, save: true,
      play: true, saveButton: true, facts: true });
  });

  test('play, pause and the seek bar; what plays is the decode, in buffers of half a second', async () => {
    const path = made.sv4;
    await load(path);
    const label = () => page.$eval('#play', (e) => e.getAttribute('aria-label'));
    assert.equal(await shown(), '0:00.0 / 0:01.3');
    await page.click('#play');
    assert.equal(await label(), 'Pause');
    // The audio clock moves the position on.
    await page.waitForFunction(() => !document.getElementById('position').textContent.startsWith('0:00.0'));
    await page.click('#play');
    assert.equal(await label(), 'Play');
    const paused = await shown();
    assert.match(paused, /^0:0[01]\.\d \/ 0:01\.3$/);
    // Dragging the seek bar moves the position there.
    await page.$eval('#seek', (e) => {
      e.value = '0.95';
      e.dispatchEvent(new Event('input'));
    });
    assert.equal(await shown(), '0:00.9 / 0:01.3');
    // Played from there to the end, the player stops at the end, having
    // played the samples from there on.
    await page.evaluate(() => {
      window.played.length = 0;
    });
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('play').getAttribute('aria-label') === 'Play');
    assert.equal(await shown(), '0:01.3 / 0:01.3');
    const played = await page.evaluate(async () => {
      const all = new Float32Array(window.played.reduce((n, b) => n + b.length, 0));
      window.played.reduce((at, b) => (all.set(b, at), at + b.length), 0);
      const hash = new Uint8Array(await crypto.subtle.digest('SHA-256', all.buffer));
      return { lengths: window.played.map((b) => b.length), digest: Array.from(hash, (b) => b.toString(16).padStart(2, '0')).join('') };
    });
    assert.deepEqual(played.lengths, [cliWords(path).length / 2 - 41895]);
    assert.equal(played.digest, playedDigest(path, 41895));
  });

  test('the seek bar by keyboard: seconds with the arrows, a tenth with Page Up and Down, the time in words', async () => {
    await load(made.long);
    await page.focus('#seek');
    const bar = () => page.$eval('#seek', (e) => ({ value: Number(e.value), text: e.getAttribute('aria-valuetext') }));
    const steps = [
      [['ArrowRight', 'ArrowRight', 'ArrowRight'], 3, '3 seconds of 30 seconds'],
      [['PageUp'], 6, '6 seconds of 30 seconds'],
      [['ArrowLeft'], 5, '5 seconds of 30 seconds'],
      [['PageDown', 'PageDown'], 0, '0 seconds of 30 seconds'],
      [['ArrowDown'], 0, '0 seconds of 30 seconds'],
      [['End'], 30, '30 seconds of 30 seconds'],
      [['ArrowUp'], 30, '30 seconds of 30 seconds'],
      [['Home', 'ArrowUp'], 1, '1 second of 30 seconds'],
      [['End', 'ArrowLeft', 'ArrowLeft', 'ArrowLeft'], 27, '27 seconds of 30 seconds'],
    ];
    for (const [keys, seconds, text] of steps) {
      for (const key of keys) await page.keyboard.press(key);
      assert.deepEqual(await bar(), { value: seconds, text }, keys.join(' '));
      assert.equal(await shown(), `0:${String(seconds).padStart(2, '0')}.0 / 0:30.0`, keys.join(' '));
    }
    // From 27 s to the end: more buffers than are scheduled at the start.
    await page.evaluate(() => {
      window.played.length = 0;
    });
    await page.click('#play');
    await page.waitForFunction(() => document.getElementById('play').getAttribute('aria-label') === 'Play',
      { timeout: 20000 });
    const lengths = await page.evaluate(() => window.played.map((b) => b.length));
    assert.deepEqual(lengths, Array(6).fill(22050));
  });

  test('every control shows a focus ring, the file chooser on its drop zone', async () => {
    // A fresh page with a file, so that Tab starts from the top.
    await page.reload();
    await load(made.sv5);
    const rings = [];
    for (let i = 0; i < 5; ++i) {
      await page.keyboard.press('Tab');
      rings.push(await page.evaluate(() => {
        const focused = document.activeElement;
        const ring = getComputedStyle(focused.id === 'file' ? document.getElementById('drop') : focused);
        return { id: focused.id, style: ring.outlineStyle, width: parseFloat(ring.outlineWidth), color: ring.outlineColor,
          background: getComputedStyle(document.body).backgroundColor };
      }));
    }
    assert.deepEqual(rings.map((r) => r.id), ['file', 'play', 'seek', 'save-bits', 'save-button']);
    for (const ring of rings) {
      assert.equal(ring.style, 'solid', ring.id);
      assert.ok(ring.width >= 2, `${ring.id}: ${ring.width}px`);
      assert.ok(contrast(ring.color, ring.background) >= 3, `${ring.id}: ${ring.color} on ${ring.background}`);
    }
  });

  for (const scheme of ['light', 'dark']) {
    test(`the drop zone's border stands out from the page by 3:1 or more (${scheme})`, async () => {
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      const colors = await page.evaluate(() => ({
        border: getComputedStyle(document.getElementById('drop')).borderTopColor,
        background: getComputedStyle(document.body).backgroundColor,
      }));
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
      assert.ok(contrast(colors.border, colors.background) >= 3, `${colors.border} on ${colors.background}`);
    });
  }

  test('the changing time is no live region; the status is one', async () => {
    const roles = await page.evaluate(() => ({
      position: document.getElementById('position').closest('[aria-live], [role=status], [role=log], [role=alert], output'),
      status: document.getElementById('status').getAttribute('aria-live'),
    }));
    assert.deepEqual(roles, { position: null, status: 'polite' });
  });

  test('380 px wide: nothing is cut off or runs beyond the screen', async () => {
    await page.setViewport({ width: 380, height: 800 });
    try {
      await load(made['sv6-tag']);
      // A long file's time, the widest the readout gets.
      await page.$eval('#position', (e) => {
        e.textContent = '59:59.9 / 59:59.9';
      });
      const overflow = await page.evaluate(() => {
        const out = [];
        if (document.documentElement.scrollWidth > window.innerWidth) out.push(`page ${document.documentElement.scrollWidth}`);
        for (const e of document.querySelectorAll('main *')) {
          if (!e.checkVisibility() || e.id === 'file') continue;
          const box = e.getBoundingClientRect();
          if (box.right > window.innerWidth + 0.5 || box.left < -0.5) out.push(`${e.tagName}#${e.id}: ${box.left}..${box.right}`);
          if (e.scrollWidth > e.clientWidth + 1 && getComputedStyle(e).overflowX !== 'visible') out.push(`${e.tagName}#${e.id} clipped`);
        }
        const position = document.getElementById('position');
        if (position.scrollWidth > position.getBoundingClientRect().width + 1) out.push('the time is cut');
        return out;
      });
      assert.deepEqual(overflow, []);
    } finally {
      await page.setViewport({ width: 800, height: 600 });
    }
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

  test('a damaged file plays up to the damage and the page says where, in time and frame', async () => {
    const path = join(scratchDir(), 'cut.zrq');
    await load(path);
    const good = reference(path)[0].count;
    const milliseconds = Math.floor((good * 1000) / 44100);
    const time = `0:0${(milliseconds / 1000).toFixed(3)}`;
    const status = await page.$eval('#status', (e) => ({ text: e.textContent, kind: e.className }));
    assert.match(status.kind, /damaged/);
    assert.equal(status.text, `The file is damaged at ${time} (${cliEnding(path).detail}); it plays up to there.`);
    assert.equal(await page.$eval('#play', (e) => e.disabled), false);
    assert.equal(await shown(), `0:00.0 / 0:0${(Math.floor((good / 44100) * 10 + 1e-6) / 10).toFixed(1)}`);
  });

  test('a file that is no ZRQ file after a good one: the library\'s reason, and nothing left of the one before', async () => {
    await load(made['sv7-tag']);
    const path = join(scratchDir(), 'not-a-stream.zrq');
    writeFileSync(path, 'plain text, no stream\n'.repeat(50));
    await load(path);
    const status = await page.$eval('#status', (e) => e.textContent);
    assert.equal(status, `not-a-stream.zrq cannot be played: ${refusalOf(readFileSync(path))}.`);
    assert.deepEqual(await seen(), NOTHING);
  });

  test('no errors on the pages\' consoles', () => {
    assert.deepEqual(pageErrors, []);
  });
});
