// SPDX-License-Identifier: BSD-3-Clause
// The page: a ZRQ file chosen or dropped is checked through in a worker
// (the page stays responsive), its facts and tag shown, and it plays through
// Web Audio, decoded as it plays; on request it is decoded again to 16 or
// 24 bits and saved as a WAVE file. A damaged file plays up to the damage,
// and the page says where.
import { SAMPLE_RATE, ZrqDecoder, ZrqDecoderWebWorker, ZrqFile } from '../js/index.js';
import { StreamPlayer } from './player.js';
import { waveHeader, waveSamples } from './wave.js';

const $ = (id) => document.getElementById(id);

// Bytes of the file handed to a decoder at a time when it is read through.
const PIECE_BYTES = 1 << 20;

const state = {
  name: '',
  bytes: null,
  player: null,
  dragging: false, // the seek bar is held by the pointer
  generation: 0, // which file a decode belongs to
};

// m:ss.t, or with `digits` other decimals.
function formatTime(seconds, digits = 1) {
  const scale = 10 ** digits;
  const units = Math.floor(seconds * scale + 1e-6);
  const minutes = Math.floor(units / (60 * scale));
  const rest = (units % (60 * scale)) / scale;
  return `${minutes}:${rest < 10 ? '0' : ''}${rest.toFixed(digits)}`;
}

// A time as a screen reader says it: "1 minute 5 seconds".
function spokenTime(seconds) {
  const whole = Math.floor(seconds + 1e-6);
  const minutes = Math.floor(whole / 60);
  const rest = whole % 60;
  const part = (n, unit) => `${n} ${unit}${n === 1 ? '' : 's'}`;
  if (minutes === 0) return part(rest, 'second');
  return rest === 0 ? part(minutes, 'minute') : `${part(minutes, 'minute')} ${part(rest, 'second')}`;
}

function setStatus(text, kind = '') {
  const status = $('status');
  status.textContent = text;
  status.className = `status ${kind}`.trim();
}

// A decoder in a worker; where workers cannot run (a page opened from a
// file, an old browser), one in the page itself.
async function newDecoder(options) {
  const decoder = new ZrqDecoderWebWorker(options);
  try {
    await decoder.ready;
    return decoder;
  } catch {
    const local = new ZrqDecoder(options);
    await local.ready;
    return local;
  }
}

// Decodes the bytes piece by piece, handing each piece's samples to `take`;
// gives the sample frames and the error the stream ended with, if any.
async function readThrough(bytes, options, take) {
  const decoder = await newDecoder(options);
  let frames = 0;
  let error = null;
  const got = (result) => {
    if (result.samplesDecoded > 0) take(result.channelData);
    frames += result.samplesDecoded;
    error ??= result.errors[0] ?? null;
  };
  try {
    for (let at = 0; at < bytes.length; at += PIECE_BYTES) got(await decoder.decode(bytes.subarray(at, at + PIECE_BYTES)));
    got(await decoder.flush());
  } finally {
    await decoder.free();
  }
  return { frames, error };
}

function fill(list, rows) {
  list.replaceChildren();
  for (const [term, value] of rows) {
    if (value === null || value === undefined || value === '') continue;
    const dt = document.createElement('dt');
    dt.textContent = term;
    const dd = document.createElement('dd');
    dd.textContent = value;
    list.append(dt, dd);
  }
}

function showInfo(info, frames) {
  const stereo = [info.midSide && 'mid/side', info.intensityStereo && 'intensity'].filter(Boolean).join(', ');
  fill($('facts'), [
    ['Version', `SV${info.streamVersion}`],
    ['Bitrate', `${info.bitrateKbps.toFixed(1)} kbit/s`],
    ['Duration', formatTime(frames / SAMPLE_RATE)],
    ['Frames', String(info.frameCount)],
    ['Sample frames', String(frames)],
    ['Profile', info.profileName ?? 'none'],
    ['Stereo coding', stereo || 'left/right'],
    ['Highest band', String(info.maxBand)],
    ['Peak level', info.streamVersion === 7 ? String(info.peakLevel) : null],
  ]);
  const tag = info.tag;
  fill($('tag'), tag
    ? [['Title', tag.title], ['Artist', tag.artist], ['Album', tag.album], ['Year', tag.year],
      ['Track', tag.track === null ? null : String(tag.track)], ['Genre', tag.genre], ['Comment', tag.comment]]
    : [['', 'none']]);
}

// The page as it is with no file: nothing to play, show or save.
function clear() {
  state.player?.close();
  state.player?.file.free();
  Object.assign(state, { bytes: null, player: null });
  fill($('facts'), []);
  fill($('tag'), []);
  for (const id of ['player', 'info', 'save']) $(id).hidden = true;
  for (const id of ['play', 'save-button']) $(id).disabled = true;
  showPlaying(false);
}

function showPlaying(playing) {
  $('play').textContent = playing ? '\u275a\u275a' : '\u25b6';
  $('play').setAttribute('aria-label', playing ? 'Pause' : 'Play');
}

function showPosition() {
  const player = state.player;
  if (!player) return;
  const now = player.position;
  $('position').textContent = `${formatTime(now)} / ${formatTime(player.duration)}`;
  const seek = $('seek');
  if (!state.dragging) seek.value = String(now);
  seek.setAttribute('aria-valuetext', `${spokenTime(now)} of ${spokenTime(player.duration)}`);
  if (player.playing) requestAnimationFrame(showPosition);
}

function togglePlay() {
  const player = state.player;
  if (!player) return;
  if (player.playing) player.pause();
  else player.play();
  showPlaying(player.playing);
  showPosition();
}

function seekTo(seconds) {
  state.player?.seek(seconds);
  showPosition();
}

// The seek bar moves by seconds with the arrow keys and by a tenth of the
// file with Page Up and Page Down.
function seekKey(event) {
  const player = state.player;
  if (!player) return;
  const now = player.position;
  const tenth = player.duration / 10;
  const targets = {
    ArrowRight: now + 1, ArrowUp: now + 1, ArrowLeft: now - 1, ArrowDown: now - 1,
    PageUp: now + tenth, PageDown: now - tenth, Home: 0, End: player.duration,
  };
  if (!(event.key in targets)) return;
  event.preventDefault();
  seekTo(targets[event.key]);
}

async function open(file) {
  const generation = ++state.generation;
  clear();
  state.name = file.name;
  $('file-name').textContent = file.name;
  setStatus('Decoding…');
  let zrq;
  let scan;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    // The facts and the tag from the header and the end of the file; how
    // far the stream decodes from a pass through it, whose samples go.
    zrq = await ZrqFile.open(bytes, { format: 'float32' });
    scan = await readThrough(bytes, { format: 'int16' }, () => {});
    if (generation !== state.generation) {
      zrq.free();
      return;
    }
    state.bytes = bytes;
  } catch (error) {
    zrq?.free();
    if (generation !== state.generation) return;
    setStatus(`${file.name} cannot be played: ${error.message}.`, 'error');
    return;
  }
  const { frames, error } = scan;
  state.player = new StreamPlayer(zrq, frames, () => {
    showPlaying(false);
    showPosition();
  });
  showInfo(zrq.info, frames);
  const seconds = frames / SAMPLE_RATE;
  $('seek').max = String(seconds);
  $('seek').value = '0';
  $('play').disabled = frames === 0;
  $('save-button').disabled = false;
  for (const id of ['player', 'info', 'save']) $(id).hidden = false;
  showPosition();
  if (error) {
    // Where in time, and the library's words for the damage, as the command
    // line says them.
    const where = formatTime(error.frame / SAMPLE_RATE, 3);
    setStatus(`The file is damaged at ${where} (${error.detail}); it plays up to there.`, 'damaged');
  } else {
    setStatus(`Ready: ${formatTime(seconds)} of stereo at 44.1 kHz.`);
  }
}

async function save() {
  const bits = Number($('save-bits').value);
  const generation = state.generation;
  const { bytes, name } = state;
  if (!bytes) return;
  $('save-button').disabled = true;
  setStatus(`Making a ${bits}-bit WAVE file…`);
  try {
    // The words at that word length, dithered as the command line does,
    // made into the file's parts as they come.
    const parts = [];
    const { frames } = await readThrough(bytes, { format: 'int32', bits }, (channels) => {
      parts.push(waveSamples(channels, bits));
    });
    if (generation !== state.generation) return;
    const blob = new Blob([waveHeader(frames, bits), ...parts], { type: 'audio/wav' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${name.replace(/\.zr.$/i, '')}.wav`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    setStatus(`Saved ${link.download} (${bits}-bit, ${(blob.size / 1048576).toFixed(1)} MiB).`);
  } catch (error) {
    setStatus(`The WAVE file could not be made: ${error.message}.`, 'error');
  } finally {
    if (generation === state.generation) $('save-button').disabled = false;
  }
}

$('file').addEventListener('change', () => {
  if ($('file').files.length > 0) open($('file').files[0]);
  // So that choosing the same file again opens it again.
  $('file').value = '';
});
const drop = $('drop');
for (const name of ['dragenter', 'dragover']) {
  document.addEventListener(name, (event) => {
    event.preventDefault();
    drop.classList.add('over');
  });
}
document.addEventListener('dragleave', (event) => {
  if (event.target === document.documentElement || event.relatedTarget === null) drop.classList.remove('over');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  drop.classList.remove('over');
  if (event.dataTransfer.files.length > 0) open(event.dataTransfer.files[0]);
});
$('play').addEventListener('click', togglePlay);
const seek = $('seek');
seek.addEventListener('input', () => seekTo(Number(seek.value)));
seek.addEventListener('keydown', seekKey);
seek.addEventListener('pointerdown', () => {
  state.dragging = true;
});
for (const name of ['pointerup', 'pointercancel']) {
  seek.addEventListener(name, () => {
    state.dragging = false;
  });
}
$('save-button').addEventListener('click', save);
clear();
