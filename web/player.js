// SPDX-License-Identifier: BSD-3-Clause
// Playback of a ZrqFile through Web Audio, decoded while it plays: short
// buffers scheduled one after another, a couple of seconds ahead, so that a
// long file never sits in memory as floats. Seeks are exact (ZrqFile.seek).
import { SAMPLE_RATE } from '../js/index.js';

// Sample frames per buffer, and how far ahead of the audio clock buffers
// are scheduled (seconds): enough that a busy page does not starve it.
export const BUFFER_FRAMES = SAMPLE_RATE / 2;
const AHEAD = 2;
// The first buffer starts this long after play() (seconds), so that it is
// not already late.
const LEAD = 0.05;

function newContext() {
  try {
    // At the stream's rate no resampling is needed; not every browser can.
    return new AudioContext({ sampleRate: SAMPLE_RATE });
  } catch {
    return new AudioContext();
  }
}

export class StreamPlayer {
  // `file` a float32 ZrqFile; `frames` the sample frames that play (those
  // before any damage); `onEnd` is called when playing reaches the end.
  constructor(file, frames, onEnd) {
    this.file = file;
    this.frames = frames;
    this.onEnd = onEnd;
    this.context = null;
    this.sources = new Set();
    this.playing = false;
    this.offset = 0; // seconds into the file where playing (re)started
    this.startedAt = 0; // the audio clock's time of that moment
    this.next = 0; // the sample frame the next buffer begins with
    this.scheduledUntil = 0; // the audio clock's time where the buffers scheduled end
  }

  get duration() {
    return this.frames / SAMPLE_RATE;
  }

  // Seconds into the file.
  get position() {
    if (!this.playing) return this.offset;
    const played = Math.max(0, this.context.currentTime - this.startedAt);
    return Math.min(this.offset + played, this.duration);
  }

  play() {
    if (this.playing || this.frames === 0) return;
    if (!this.context) this.context = newContext();
    this.context.resume();
    if (this.offset >= this.duration) this.offset = 0;
    this.file.seekSeconds(this.offset);
    this.next = this.file.tell();
    this.offset = this.next / SAMPLE_RATE;
    this.startedAt = this.context.currentTime + LEAD;
    this.scheduledUntil = this.startedAt;
    this.playing = true;
    this.schedule();
  }

  pause() {
    if (!this.playing) return;
    this.offset = this.position;
    this.silence();
    this.playing = false;
  }

  seek(seconds) {
    const wasPlaying = this.playing;
    if (wasPlaying) this.pause();
    this.offset = Math.max(0, Math.min(seconds, this.duration));
    if (wasPlaying) this.play();
  }

  // Stops for good: the sound, and the audio context's hold on the device.
  close() {
    this.pause();
    this.context?.close();
    this.context = null;
  }

  silence() {
    for (const source of this.sources) {
      source.onended = null;
      source.stop();
      source.disconnect();
    }
    this.sources.clear();
  }

  // Decodes and schedules buffers until the clock is AHEAD seconds behind
  // them or the file is all scheduled.
  schedule() {
    const context = this.context;
    while (this.next < this.frames && this.scheduledUntil - context.currentTime < AHEAD) {
      const { channelData, samplesDecoded } = this.file.read(Math.min(BUFFER_FRAMES, this.frames - this.next));
      if (samplesDecoded === 0) {
        this.frames = this.next;
        break;
      }
      const buffer = context.createBuffer(2, samplesDecoded, SAMPLE_RATE);
      buffer.copyToChannel(channelData[0], 0);
      buffer.copyToChannel(channelData[1], 1);
      const source = context.createBufferSource();
      source.buffer = buffer;
      source.connect(context.destination);
      source.onended = () => this.ended(source);
      source.start(this.scheduledUntil);
      this.sources.add(source);
      this.scheduledUntil += samplesDecoded / SAMPLE_RATE;
      this.next += samplesDecoded;
    }
  }

  ended(source) {
    this.sources.delete(source);
    source.disconnect();
    if (this.next < this.frames) {
      this.schedule();
    } else if (this.sources.size === 0) {
      this.playing = false;
      this.offset = this.duration;
      this.onEnd();
    }
  }
}
