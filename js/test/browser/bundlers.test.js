// SPDX-License-Identifier: BSD-3-Clause
// The package as web developers use it: the packed tarball installed in a
// small app (test/bundlers/app), the app built for browsers by esbuild,
// webpack 5 and Vite with their usual production settings, and each build
// loaded in headless Chromium, where it decodes in the page and in a
// worker. The bundlers are the dev dependencies of test/bundlers ("npm run
// test:browser" installs them).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { copyFileSync, mkdirSync, readFileSync, readdirSync, renameSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { basename, join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';

import { launch, serve } from '../support/browser.js';
import { PACKAGE, WORKER_REFUSAL_TEXT, cliWords, refusalOf, scratchDir, streams } from '../support/native.js';

const BUNDLERS = join(PACKAGE, 'test', 'bundlers');
const bundler = createRequire(join(BUNDLERS, 'package.json'));
const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';

// A classic script for the bundles that are one: deferred, so that the
// page's body is there when it runs.
const classicPage = `<!doctype html>
<html lang="en"><head><meta charset="utf-8"><link rel="icon" href="data:,"><title>bundled</title>
<script defer src="main.js"></script></head><body><p id="state">loading</p></body></html>
`;

// name -> build(app, out): resolves when the bundle and its page are in out.
const BUILDS = {
  esbuild: async (app, out) => {
    const esbuild = bundler('esbuild');
    const result = await esbuild.build({
      entryPoints: [join(app, 'main.js')], bundle: true, platform: 'browser', minify: true,
      outdir: out, logLevel: 'silent',
    });
    assert.deepEqual([...result.errors, ...result.warnings], []);
    writeFileSync(join(out, 'index.html'), classicPage);
  },
  webpack: async (app, out) => {
    const webpack = bundler('webpack');
    const stats = await new Promise((resolve, reject) => {
      webpack({ mode: 'production', context: app, entry: './main.js', output: { path: out, filename: 'main.js' } })
        .run((error, result) => (error ? reject(error) : resolve(result)));
    });
    const { errors, warnings } = stats.toJson({ all: false, errors: true, warnings: true });
    assert.deepEqual([...errors, ...warnings].map((e) => e.message), []);
    writeFileSync(join(out, 'index.html'), classicPage);
  },
  vite: async (app, out) => {
    const { build } = await import(pathToFileURL(bundler.resolve('vite')));
    // base: the app is served below a folder of its own.
    await build({ root: app, base: './', configFile: false, logLevel: 'silent', build: { outDir: out, emptyOutDir: true } });
  },
};

function filesBelow(folder) {
  return readdirSync(folder, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => join(entry.parentPath ?? entry.path, entry.name));
}

let made;
let app;
let wasmSample;
let server;
let chromium;
const pageErrors = [];

before(async () => {
  made = streams();
  // The package as npm installs it from the tarball, beside the app's files.
  app = join(scratchDir(), 'app');
  const modules = join(app, 'node_modules');
  mkdirSync(modules, { recursive: true });
  const [packed] = JSON.parse(execFileSync(npm, ['pack', '--json', '--pack-destination', scratchDir()],
    { cwd: PACKAGE, stdio: ['ignore', 'pipe', 'inherit'] }).toString());
  execFileSync('tar', ['-xzf', join(scratchDir(), packed.filename), '-C', modules]);
  renameSync(join(modules, 'package'), join(modules, 'zorvex'));
  for (const file of ['main.js', 'index.html']) copyFileSync(join(BUNDLERS, 'app', file), join(app, file));
  for (const file of ['checks.js', 'pieces.js']) copyFileSync(join(PACKAGE, 'test', 'support', file), join(app, file));
  // A piece of the WebAssembly's text, to count how often a build ships it.
  const inlined = readFileSync(join(modules, 'zorvex', 'dist', 'zorvex_wasm.js'), 'utf8');
  const base64 = /compressedWasm = '([^']+)'/.exec(inlined)[1];
  wasmSample = base64.slice(base64.length >> 1, (base64.length >> 1) + 80);
  server = await serve({ '/': app, '/streams/': scratchDir() });
  chromium = await launch();
});

after(async () => {
  await chromium?.close();
  await server?.close();
});

const digestOf = (path, options) => {
  const words = cliWords(path, options);
  return createHash('sha256').update(new Uint8Array(words.buffer, words.byteOffset, words.byteLength)).digest('hex');
};

for (const [name, buildWith] of Object.entries(BUILDS)) {
  describe(`an app bundled by ${name}`, () => {
    const out = () => join(app, `out-${name}`);
    let page;
    before(async () => {
      await buildWith(app, out());
      page = await chromium.browser.newPage();
      page.on('pageerror', (error) => pageErrors.push(`${name}: ${error.message}`));
      page.on('console', (message) => {
        if (message.type() === 'error') pageErrors.push(`${name}: ${message.text()}`);
      });
      await page.goto(`${server.url}/out-${name}/index.html`);
      await page.waitForFunction(() => window.checks !== undefined);
    });
    after(() => page?.close());

    test('ships the WebAssembly once, inlined, and nothing of Node.js', (t) => {
      const files = filesBelow(out());
      assert.deepEqual(files.filter((file) => file.endsWith('.wasm')), []);
      const texts = files.map((file) => readFileSync(file, 'latin1'));
      const copies = texts.reduce((n, text) => n + text.split(wasmSample).length - 1, 0);
      assert.equal(copies, 1);
      assert.ok(texts.every((text) => !text.includes('node:worker_threads')));
      const gzip = files.filter((f) => f.endsWith('.js')).reduce((n, f) => n + gzipSync(readFileSync(f)).length, 0);
      t.diagnostic(`${files.map((f) => basename(f)).join(', ')}: ${(gzip / 1024).toFixed(1)} KiB of JavaScript after gzip`);
    });

    test('decodes in the page and in a worker as zorvex --raw-le', async () => {
      const path = made['sv6-tag'];
      const url = `${server.url}/streams/${basename(path)}`;
      const inPage = await page.evaluate((u) => window.checks.inPage(u, { bits: 16, shape: true }), url);
      assert.equal(inPage.digest, digestOf(path, { bits: 16, shape: true }));
      assert.equal(inPage.streamed, inPage.digest);
      const inWorker = await page.evaluate((u) => window.checks.inWorker(u, {}), url);
      assert.equal(inWorker.digest, digestOf(path, {}));
      assert.equal(inWorker.streamed, inWorker.digest);
      assert.deepEqual(inWorker.refused, { isZrqError: true, code: -5, message: refusalOf(WORKER_REFUSAL_TEXT) });
    });
  });
}

test('no errors on the pages\' consoles', () => {
  assert.deepEqual(pageErrors, []);
});
