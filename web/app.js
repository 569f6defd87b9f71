// SPDX-License-Identifier: BSD-3-Clause
// The page: a ZRQ file chosen or dropped is decoded in a worker (the page
// stays responsive), its facts and tag shown, its samples played through
// Web Audio, and on request decoded again to 16 or 24 bits and saved as a
// WAVE file. A damaged file plays up to the damage, and the page says where.
import { SAMPLE_RATE, ZrqDecoder, ZrqDecoderWebWorker } from '../js/index.js';
import { waveFile } from './wave.js';

const $ = (id) => document.getElementById(id);

const state = {
  name: '',
  bytes: null,
  samples: null, // [left, right] Float32Array
  context: null,
  buffer: null,
  source: null,
  playing: false,
  offset: 0, // seconds into the file where playing (re)started
  startedAt: 0, // the context's time at that moment
  generation: 0, // which file a decode belongs to
};

function formatTime(seconds) {
  const tenths = Math.floor(seconds * 10 + 1e-6);
  const minutes = Math.floor(tenths / 600);
  const rest = (tenths % 600) / 10;
  return `${minutes}:${rest < 10 ? '0' : ''}${rest.toFixed(1)}`;
}

function setStatus(text, kind = '') {
  const status = $('status');
  status.textContent = text;
  status.className = `status ${kind}`.trim();
}

// Decodes in a worker; where workers cannot run (a page opened from a file,
// an old browser), in the page itself.
async function decode(bytes, options) {
  let decoder = new ZrqDecoderWebWorker(options);
  try {
    await decoder.ready;
  } catch {
    decoder = new ZrqDecoder(options);
    await decoder.ready;
  }
  try {
    return await decoder.decodeFile(bytes);
  } finally {
    await decoder.free();
  }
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

function showInfo(info, samples) {
  const stereo = [info.midSide && 'mid/side', info.intensityStereo && 'intensity'].filter(Boolean).join(', ');
  fill($('facts'), [
    ['Version', `SV${info.streamVersion}`],
    ['Bitrate', `${info.bitrateKbps.toFixed(1)} kbit/s`],
    ['Duration', formatTime(samples / SAMPLE_RATE)],
    ['Frames', String(info.frameCount)],
    ['Sample frames', String(samples)],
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
  $('info').hidden = false;
}

function stop() {
  if (state.source) {
    state.source.onended = null;
    state.source.stop();
    state.source.disconnect();
    state.source = null;
  }
  state.playing = false;
  $('play').innerHTML = '&#9654;';
  $('play').setAttribute('aria-label', 'Play');
}

function duration() {
  return state.samples ? state.samples[0].length / SAMPLE_RATE : 0;
}

function position() {
  if (!state.playing) return state.offset;
  return Math.min(state.offset + state.context.currentTime - state.startedAt, duration());
}

function showPosition() {
  const now = position();
  $('position').value = `${formatTime(now)} / ${formatTime(duration())}`;
  if (document.activeElement !== $('seek')) $('seek').value = String(now);
  if (state.playing) requestAnimationFrame(showPosition);
}

function play() {
  if (!state.samples || state.samples[0].length === 0) return;
  if (!state.context) state.context = new AudioContext();
  if (!state.buffer) {
    const [left, right] = state.samples;
    state.buffer = state.context.createBuffer(2, left.length, SAMPLE_RATE);
    state.buffer.copyToChannel(left, 0);
    state.buffer.copyToChannel(right, 1);
  }
  if (state.offset >= duration()) state.offset = 0;
  state.context.resume();
  const source = state.context.createBufferSource();
  source.buffer = state.buffer;
  source.connect(state.context.destination);
  source.onended = () => {
    if (state.source !== source) return;
    state.source = null;
    stop();
    state.offset = duration();
    showPosition();
  };
  source.start(0, state.offset);
  state.source = source;
  state.startedAt = state.context.currentTime;
  state.playing = true;
  $('play').innerHTML = '&#10074;&#10074;';
  $('play').setAttribute('aria-label', 'Pause');
  showPosition();
}

function pause() {
  state.offset = position();
  stop();
  showPosition();
}

function seek(seconds) {
  const wasPlaying = state.playing;
  if (wasPlaying) stop();
  state.offset = Math.max(0, Math.min(seconds, duration()));
  if (wasPlaying) play();
  else showPosition();
}

async function open(file) {
  const generation = ++state.generation;
  stop();
  Object.assign(state, { name: file.name, bytes: null, samples: null, buffer: null, offset: 0 });
  $('file-name').textContent = file.name;
  $('player').hidden = true;
  $('info').hidden = true;
  $('save').hidden = true;
  setStatus('Decoding…');
  let result;
  try {
    const bytes = new Uint8Array(await file.arrayBuffer());
    result = await decode(bytes, { format: 'float32' });
    if (generation !== state.generation) return;
    state.bytes = bytes;
  } catch (error) {
    if (generation !== state.generation) return;
    setStatus(`${file.name} cannot be played: ${error.message}.`, 'error');
    return;
  }
  state.samples = result.channelData;
  showInfo(result.info, result.samplesDecoded);
  const seconds = result.samplesDecoded / SAMPLE_RATE;
  $('seek').max = String(seconds);
  $('seek').value = '0';
  $('play').disabled = result.samplesDecoded === 0;
  $('player').hidden = false;
  $('save').hidden = false;
  showPosition();
  if (result.errors.length > 0) {
    const { message } = result.errors[0];
    setStatus(`The file is damaged at ${formatTime(seconds)} (${message}); it plays up to there.`, 'damaged');
  } else {
    setStatus(`Ready: ${formatTime(seconds)} of stereo at 44.1 kHz.`);
  }
}

async function save() {
  const bits = Number($('save-bits').value);
  const generation = state.generation;
  $('save-button').disabled = true;
  setStatus(`Making a ${bits}-bit WAVE file…`);
  try {
    // The words at that word length, dithered as the command line does.
    const words = await decode(state.bytes, { format: 'int32', bits });
    if (generation !== state.generation) return;
    const blob = new Blob([waveFile(words.channelData, bits)], { type: 'audio/wav' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${state.name.replace(/\.zr.$/i, '')}.wav`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    setStatus(`Saved ${link.download} (${bits}-bit, ${(blob.size / 1048576).toFixed(1)} MiB).`);
  } catch (error) {
    setStatus(`The WAVE file could not be made: ${error.message}.`, 'error');
  } finally {
    $('save-button').disabled = false;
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
$('play').addEventListener('click', () => (state.playing ? pause() : play()));
$('seek').addEventListener('input', () => seek(Number($('seek').value)));
$('save-button').addEventListener('click', save);
