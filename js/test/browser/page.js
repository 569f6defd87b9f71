// SPDX-License-Identifier: BSD-3-Clause
// The checks on the package as a plain ES module from the same origin, the
// way the demo page loads it.
import * as zorvex from '../../index.js';
import { makeChecks } from '../support/checks.js';

window.checks = makeChecks(zorvex);
document.getElementById('state').textContent = 'ready';
