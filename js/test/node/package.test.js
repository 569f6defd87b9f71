// SPDX-License-Identifier: BSD-3-Clause
// The package as a user gets it: "npm pack", the tarball installed into an
// empty project, imported by its name there, and its types checked.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

import { PACKAGE, REPO, ZORVEX, scratchDir, streams } from '../support/native.js';

const npm = process.platform === 'win32' ? 'npm.cmd' : 'npm';

test('the version is the project\'s', () => {
  // The project's version is that of the C header, which the build reads too.
  const header = readFileSync(join(REPO, 'include', 'zorvex.h'), 'utf8');
  const part = (name) => header.match(new RegExp(`#define ZORVEX_VERSION_${name} +([0-9]+)`))[1];
  const version = `${part('MAJOR')}.${part('MINOR')}.${part('PATCH')}`;
  assert.equal(JSON.parse(readFileSync(join(PACKAGE, 'package.json'), 'utf8')).version, version);
});

test('npm pack, installed into a new project, imported by name', () => {
  const out = join(scratchDir(), 'pack');
  mkdirSync(out);
  const [packed] = JSON.parse(execFileSync(npm, ['pack', '--json', '--pack-destination', out],
    { cwd: PACKAGE, stdio: ['ignore', 'pipe', 'inherit'] }).toString());
  assert.deepEqual(packed.files.map((f) => f.path).sort(),
    ['LICENSE', 'README.md', 'core.js', 'dist/zorvex_wasm.js', 'index.d.ts', 'index.js', 'node.js', 'package.json',
      'worker_client.js', 'worker_side.js']);
  assert.equal(readFileSync(join(PACKAGE, 'LICENSE'), 'utf8'), readFileSync(join(REPO, 'LICENSE'), 'utf8'));

  const app = join(out, 'app');
  mkdirSync(app);
  writeFileSync(join(app, 'package.json'), JSON.stringify({ name: 'app', private: true, type: 'module' }));
  execFileSync(npm, ['install', '--offline', '--no-audit', '--no-fund', join(out, packed.filename)],
    { cwd: app, stdio: ['ignore', 'ignore', 'inherit'] });
  const stream = streams()['sv7-tag'];
  writeFileSync(join(app, 'main.js'), `
    import { readFileSync } from 'node:fs';
    import { createHash } from 'node:crypto';
    import { ZrqDecoder, ZrqDecoderWebWorker } from 'zorvex';
    const bytes = readFileSync(process.argv[2]);
    const digest = ({ channelData: [l, r], samplesDecoded: n }) => {
      const w = new Int32Array(2 * n);
      for (let i = 0; i < n; ++i) { w[2 * i] = l[i]; w[2 * i + 1] = r[i]; }
      return createHash('sha256').update(new Uint8Array(w.buffer)).digest('hex');
    };
    const decoder = new ZrqDecoder({ format: 'int32' });
    await decoder.ready;
    const result = decoder.decodeFile(bytes);
    const worker = new ZrqDecoderWebWorker({ format: 'int32' });
    const fromWorker = await worker.decodeFile(bytes);
    await worker.free();
    console.log(JSON.stringify({ title: result.info.tag.title, digest: digest(result), worker: digest(fromWorker) }));
  `);
  const got = JSON.parse(execFileSync(process.execPath, ['main.js', stream], { cwd: app }).toString());
  const native = createHash('sha256').update(execFileSync(ZORVEX, ['--raw-le', stream, '-'],
    { stdio: ['ignore', 'pipe', 'ignore'], maxBuffer: 1 << 28 })).digest('hex');
  assert.deepEqual(got, { title: 'Five', digest: native, worker: native });
});

test('the manifest says what a registry and an installer need', () => {
  const manifest = JSON.parse(readFileSync(join(PACKAGE, 'package.json'), 'utf8'));
  assert.equal(manifest.license, 'BSD-3-Clause');
  // No repository field until the project has a public address: a made-up
  // one would send users and tools nowhere.
  assert.equal(manifest.repository, undefined);
  assert.equal(manifest.sideEffects, false);
  assert.match(manifest.engines.node, /^>=\d+$/);
  // Browsers and bundlers get index.js, Node.js node.js; the types are the same.
  assert.deepEqual(manifest.exports['.'], { types: './index.d.ts', browser: './index.js', node: './node.js',
    default: './index.js' });
});

test('npm run build without emscripten says what to install', () => {
  const empty = join(scratchDir(), 'no-tools');
  mkdirSync(empty);
  const env = { ...process.env, PATH: empty };
  for (const name of ['EMCC', 'EMXX', 'EMCMAKE']) delete env[name];
  const run = spawnSync(process.execPath, [join(PACKAGE, 'scripts', 'build.mjs')], { cwd: PACKAGE, env });
  assert.equal(run.status, 1);
  assert.equal(run.stdout.toString(), '');
  assert.equal(run.stderr.toString(),
    'zorvex: npm run build needs emscripten and CMake, and emcc, em++, emcmake, cmake cannot be found.\n' +
    'Install them (on Debian or Ubuntu: apt-get install emscripten cmake), or name the emscripten tools\n' +
    'in EMCC, EMXX and EMCMAKE.\n');
  // One tool named where there is none.
  const named = spawnSync(process.execPath, [join(PACKAGE, 'scripts', 'build.mjs')],
    { cwd: PACKAGE, env: { ...process.env, EMCC: join(empty, 'emcc') } });
  assert.equal(named.status, 1);
  assert.match(named.stderr.toString(), new RegExp(`and ${join(empty, 'emcc')} cannot be found`));
});

test('the TypeScript declarations take the documented uses and refuse wrong ones (tsc --noEmit)', () => {
  execFileSync(process.execPath, [join(PACKAGE, 'node_modules', 'typescript', 'bin', 'tsc'), '-p', 'tsconfig.json'],
    { cwd: PACKAGE, stdio: 'inherit' });
});
