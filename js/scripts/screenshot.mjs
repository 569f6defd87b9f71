// SPDX-License-Identifier: BSD-3-Clause
// The README's pictures of the demo page, in light and in dark: idle, with
// a tagged stream made by the project's encoder playing, and with a
// damaged one. Taken in headless Chromium, saved as
// doc/web-{idle,playing,error}-{light,dark}.png.
//
//   node scripts/screenshot.mjs [FOLDER]      (after npm run build and the native build)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { launch, serve } from '../test/support/browser.js';
import { REPO, encode, makeTag, scratchDir } from '../test/support/native.js';

const folder = process.argv[2] ?? join(REPO, 'doc');
const plain = encode(['--sv', '7', '--ms', '--snr', '44.2', '--demo', '42'], 'plain.zrq');
const stream = join(scratchDir(), 'Evening Raga.zrq');
const whole = readFileSync(plain);
writeFileSync(stream, Buffer.concat([whole, makeTag({
  title: 'Evening Raga', artist: 'The Test Signal Quartet', album: 'Made by zrqenc', year: '2025',
  comment: 'a music-like demo signal', track: 3, genre: 32,
})]));
// The file cut off after 40 % of its bytes, as by a download that broke off.
const damaged = join(scratchDir(), 'Evening Raga (cut).zrq');
writeFileSync(damaged, whole.subarray(0, Math.floor(whole.length * 0.4)));

async function load(page, path) {
  await (await page.$('#file')).uploadFile(path);
  await page.waitForFunction(() => /Ready|damaged|cannot/.test(document.getElementById('status').textContent));
}

const SHOTS = {
  idle: async () => {},
  playing: async (page) => {
    await load(page, stream);
    await page.$eval('#seek', (e) => {
      e.value = '12.4';
      e.dispatchEvent(new Event('input'));
    });
    await page.click('#play');
    await page.waitForFunction(() => /^0:12\.[5-9]/.test(document.getElementById('position').textContent));
  },
  error: async (page) => {
    await load(page, damaged);
  },
};

const server = await serve({ '/': REPO });
const chromium = await launch();
try {
  for (const scheme of ['light', 'dark']) {
    for (const [name, setUp] of Object.entries(SHOTS)) {
      const page = await chromium.browser.newPage();
      await page.setViewport({ width: 900, height: 860, deviceScaleFactor: 1 });
      await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
      await page.goto(`${server.url}/web/`);
      await setUp(page);
      const output = join(folder, `web-${name}-${scheme}.png`);
      await page.screenshot({ path: output, fullPage: true });
      await page.close();
      console.log(`wrote ${output}`);
    }
  }
} finally {
  await chromium.close();
  await server.close();
}
