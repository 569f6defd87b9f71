// SPDX-License-Identifier: BSD-3-Clause
// npm pack: the tarball needs the built module; say so instead of packing a
// package that cannot load. The licence goes in beside the code, from the
// top of the repository.
import { copyFileSync, existsSync } from 'node:fs';

if (!existsSync(new URL('../dist/zorvex_wasm.js', import.meta.url))) {
  console.error('zorvex: dist/zorvex_wasm.js is missing; run "npm run build" first');
  process.exit(1);
}
copyFileSync(new URL('../../LICENSE', import.meta.url), new URL('../LICENSE', import.meta.url));
