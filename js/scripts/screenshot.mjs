// SPDX-License-Identifier: BSD-3-Clause
// The README's picture of the demo page: a tagged stream made by the
// project's encoder, loaded into web/ in headless Chromium, played for a
// moment, and the page saved as doc/web-page.png.
//
//   node scripts/screenshot.mjs [OUTPUT.png]      (after npm run build and the native build)
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { launch, serve } from '../test/support/browser.js';
import { REPO, encode, makeTag, scratchDir } from '../test/support/native.js';

const output = process.argv[2] ?? join(REPO, 'doc', 'web-page.png');
const plain = encode(['--sv', '7', '--ms', '--snr', '44.2', '--demo', '42'], 'plain.zrq');
const stream = join(scratchDir(), 'Evening Raga.zrq');
writeFileSync(stream, Buffer.concat([readFileSync(plain), makeTag({
  title: 'Evening Raga', artist: 'The Test Signal Quartet', album: 'Made by zrqenc', year: '2025',
  comment: 'a music-like demo signal', track: 3, genre: 32,
})]));

const server = await serve({ '/': REPO });
const chromium = await launch();
try {
  const page = await chromium.browser.newPage();
  await page.setViewport({ width: 900, height: 860, deviceScaleFactor: 1 });
  await page.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: 'light' }]);
  await page.goto(`${server.url}/web/`);
  await (await page.$('#file')).uploadFile(stream);
  await page.waitForFunction(() => /^Ready/.test(document.getElementById('status').textContent));
  await page.$eval('#seek', (e) => {
    e.value = '12.4';
    e.dispatchEvent(new Event('input'));
  });
  await page.screenshot({ path: output, fullPage: true });
  console.log(`wrote ${output}`);
} finally {
  await chromium.close();
  await server.close();
}
