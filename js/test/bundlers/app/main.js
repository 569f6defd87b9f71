// SPDX-License-Identifier: BSD-3-Clause
// A small app as a web developer writes one: the package imported by its
// name, bundled with the browser test's checks. Built by esbuild, webpack
// and Vite in turn (test/browser/bundlers.test.js).
import { ZrqDecoder, ZrqDecoderWebWorker, ZrqError } from 'zorvex';

import { makeChecks } from './checks.js';

window.checks = makeChecks({ ZrqDecoder, ZrqDecoderWebWorker, ZrqError });
document.getElementById('state').textContent = 'ready';
