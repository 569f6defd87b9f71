// SPDX-License-Identifier: BSD-3-Clause
// Joins the planar pieces [left, right] that a streamed or piecewise decode
// gives into one pair of arrays of the given type. Plain JavaScript, for the
// Node tests and the browser page alike.
export function joinPieces(pieces, Type) {
  const total = pieces.reduce((n, p) => n + p[0].length, 0);
  const out = [new Type(total), new Type(total)];
  let at = 0;
  for (const [left, right] of pieces) {
    out[0].set(left, at);
    out[1].set(right, at);
    at += left.length;
  }
  return out;
}
