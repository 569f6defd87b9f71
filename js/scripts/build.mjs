// SPDX-License-Identifier: BSD-3-Clause
// npm run build: libzorvex built with emscripten from the project's own
// CMake list (so that the list of sources lives in one place), the glue in
// src/glue.c linked over it, and the WebAssembly deflated and inlined in
// dist/zorvex_wasm.js, so that the package is plain JavaScript files that any
// bundler, browser or Node.js takes as they are. Prints the size of what a
// page loads, after gzip.
//
// The WebAssembly is built with SIMD (128-bit vectors), which every engine
// the package is for runs: the compiler vectorizes the decoder's plain
// kernels with it.
//
// Environment: EMCC, EMXX, EMCMAKE name other emscripten tools (default
// emcc, em++, emcmake on PATH); ZORVEX_WASM_SIMD=0 builds without SIMD, for
// an engine without it.
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync, rmSync } from 'node:fs';
import { delimiter, dirname, join, relative, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { deflateSync, gzipSync, constants } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const pkg = resolve(here, '..');
const root = resolve(pkg, '..');
const build = join(pkg, 'build');
const dist = join(pkg, 'dist');

// Debian's emcc is a Python program that runs JavaScript tools of its own
// (acorn, terser) with the node on PATH, which finds them only through
// Debian's module folder.
const env = { ...process.env };
env.NODE_PATH = [env.NODE_PATH, '/usr/share/nodejs'].filter(Boolean).join(':');
const emcc = env.EMCC || 'emcc';
const emxx = env.EMXX || 'em++';
const emcmake = env.EMCMAKE || 'emcmake';

function run(command, args) {
  console.log(`+ ${command} ${args.map((a) => (/\s/.test(a) ? JSON.stringify(a) : a)).join(' ')}`);
  execFileSync(command, args, { stdio: ['ignore', 'inherit', 'inherit'], env });
}

// A tool given as a path must be there; one given by name must be on PATH.
function findTool(name) {
  if (name.includes('/')) return existsSync(name);
  return (env.PATH ?? '').split(delimiter).some((folder) => folder && existsSync(join(folder, name)));
}

const missing = [emcc, emxx, emcmake, 'cmake'].filter((tool) => !findTool(tool));
if (missing.length > 0) {
  console.error(`zorvex: npm run build needs emscripten and CMake, and ${missing.join(', ')} cannot be found.\n` +
    'Install them (on Debian or Ubuntu: apt-get install emscripten cmake), or name the emscripten tools\n' +
    'in EMCC, EMXX and EMCMAKE.');
  process.exit(1);
}

// Functions the JavaScript calls; the feed functions join them when the
// library has them.
const header = readFileSync(join(root, 'include', 'zorvex.h'), 'utf8');
const hasFeed = /\bzrq_open_feed\b/.test(header);
const exported = [
  'zorvex_open_source',
  'zorvex_read_planar',
  'zorvex_seek',
  'zorvex_tell',
  'zorvex_info',
  'zorvex_error',
  'zrq_close',
  'zrq_set_option',
  'zrq_strerror',
  'zrq_version',
  'malloc',
  'free',
  ...(hasFeed ? ['zrq_open_feed', 'zrq_feed', 'zrq_feed_end'] : []),
];

const simd = process.env.ZORVEX_WASM_SIMD === '0' ? [] : ['-msimd128'];
// The core needs std::bit_cast, which the libc++ of Debian's emscripten
// lacks; the shim supplies it to every source file of the core.
const shim = join(pkg, 'src', 'libcxx_bit_cast.h');

mkdirSync(build, { recursive: true });
mkdirSync(dist, { recursive: true });
run(emcmake, [
  'cmake', '-S', root, '-B', join(build, 'lib'), '-DCMAKE_BUILD_TYPE=Release',
  '-DZORVEX_SIMD=OFF', '-DZORVEX_TESTS=OFF', '-DZORVEX_EXAMPLES=OFF',
  `-DCMAKE_CXX_FLAGS=-include ${shim} ${simd.join(' ')}`.trim(),
]);
run('cmake', ['--build', join(build, 'lib'), '--target', 'zorvex_static', '-j', String(Math.max(1, (await import('node:os')).availableParallelism?.() ?? 2))]);

const glueObject = join(build, 'glue.o');
run(emcc, [
  '-O3', '-std=c99', '-Wall', '-Wextra', '-Werror', '-ffp-contract=off', '-fno-fast-math', ...simd,
  '-I', join(root, 'include'), '-c', join(pkg, 'src', 'glue.c'), '-o', glueObject,
  ...(hasFeed ? ['-DZORVEX_HAS_FEED=1'] : []),
]);
const loader = join(build, 'zorvex_wasm.js');
run(emxx, [
  '-O3', ...simd, glueObject, join(build, 'lib', 'libzorvex.a'), '-o', loader,
  `-sEXPORTED_FUNCTIONS=${exported.map((name) => `_${name}`).join(',')}`,
  '-sMODULARIZE', '-sEXPORT_ES6', '-sEXPORT_NAME=createZorvexModule',
  // index.js hands the loader a compiled module (instantiateWasm), so its
  // own ways of finding the .wasm are never used; "web" keeps out the
  // loader's Node.js code, which cannot run as an ES module.
  '-sENVIRONMENT=web', '-sFILESYSTEM=0', '-sMALLOC=emmalloc', '-sASSERTIONS=0',
  // A decoder record is about 230 KiB; memory starts at 1 MiB and grows
  // only if the caller's requests need it. The core's deepest stack is a
  // few KiB.
  '-sINITIAL_MEMORY=1MB', '-sALLOW_MEMORY_GROWTH=1', '-sTOTAL_STACK=64KB',
  '-sINCOMING_MODULE_JS_API=instantiateWasm',
]);

// The loader emscripten writes is an ES module whose function finds the
// .wasm beside itself through import.meta.url. index.js hands it a compiled
// module instead, and a worker gets the function's own text (a worker made
// from a Blob URL cannot import anything), so the function must stand alone:
// taken out of the module, with the script's address and the .wasm's URL
// gone, which bundlers would otherwise try to follow.
function standaloneLoader(text) {
  const wrapped = /^\s*var createZorvexModule = \(\(\) => \{\s*var _scriptDir = import\.meta\.url;\s*return \(\s*(function\(createZorvexModule\) \{[^]*\})\s*\);\s*\}\)\(\);\s*export default createZorvexModule;\s*$/;
  const match = wrapped.exec(text);
  const url = 'new URL("zorvex_wasm.wasm",import.meta.url).toString()';
  if (!match || match[1].split(url).length !== 2) {
    console.error('zorvex: the emscripten loader is not laid out as scripts/build.mjs expects; see standaloneLoader');
    process.exit(1);
  }
  const body = match[1].replace(url, '""').replace('{', '{\n  var _scriptDir;');
  if (/import\.meta|new URL\(/.test(body)) {
    console.error('zorvex: the emscripten loader still refers to its own address');
    process.exit(1);
  }
  return body;
}

const wasm = readFileSync(join(build, 'zorvex_wasm.wasm'));
const packed = deflateSync(wasm, { level: constants.Z_BEST_COMPRESSION });
const version = JSON.parse(readFileSync(join(pkg, 'package.json'), 'utf8')).version;
const out = join(dist, 'zorvex_wasm.js');
writeFileSync(
  out,
  `// Generated by scripts/build.mjs from libzorvex ${version}: the emscripten\n` +
    '// loader as one function that needs nothing around it, and the\n' +
    '// WebAssembly module deflated and in base64.\n' +
    `export const createZorvexModule = ${standaloneLoader(readFileSync(loader, 'utf8'))};\n` +
    `export const compressedWasm = '${packed.toString('base64')}';\n`,
);
rmSync(join(dist, 'zorvex_wasm.wasm'), { force: true });

// What a page or worker loads.
const shipped = ['index.js', 'core.js', 'worker_client.js', 'worker_side.js', join('dist', 'zorvex_wasm.js')];
let total = 0;
console.log(`\nwasm ${wasm.length} bytes, deflated ${packed.length}${simd.length ? ' (SIMD)' : ''}`);
for (const file of shipped) {
  const bytes = readFileSync(join(pkg, file));
  const gz = gzipSync(bytes, { level: 9 }).length;
  total += gz;
  console.log(`${file.padEnd(22)} ${String(bytes.length).padStart(7)} bytes, ${String(gz).padStart(6)} gzip`);
}
console.log(`JavaScript and wasm together: ${(total / 1024).toFixed(1)} KiB gzip (limit 80 KiB)`);
if (total > 80 * 1024) {
  console.error('zorvex: the package is over 80 KiB after gzip');
  process.exit(1);
}
console.log(`built ${relative(process.cwd(), out) || out}`);
