// SPDX-License-Identifier: BSD-3-Clause
// Compiled by "npm run types" (tsc --noEmit), never run: the declarations
// must accept the README's uses and refuse wrong ones.
import { ErrorCode, SAMPLE_RATE, ZrqDecoder, ZrqDecoderWebWorker, ZrqError, ZrqFile } from 'zorvex';

export async function uses(bytes: Uint8Array): Promise<number> {
  const decoder = new ZrqDecoder({ format: 'int32', bits: 16, shape: true });
  await decoder.ready;
  const { channelData, samplesDecoded, sampleRate, info, errors } = decoder.decodeFile(bytes);
  const left: Int32Array = channelData[0];
  const version: 4 | 5 | 6 | 7 = info.streamVersion;
  const title: string | undefined = info.tag?.title;
  for (const e of errors) if (e.code === ErrorCode.ETRUNCATED) return e.frame;
  decoder.free();

  const floats = new ZrqDecoder();
  await floats.ready;
  const part = floats.decode(bytes.subarray(0, 100));
  const rest = floats.flush();
  const f: Float32Array = part.channelData[1];
  floats.reset();

  const worker = new ZrqDecoderWebWorker({ format: 'int16' });
  await worker.ready;
  const fromWorker = await worker.decodeFile(new Uint8Array(bytes).buffer);
  const s: Int16Array = fromWorker.channelData[0];
  await worker.free();

  const file = await ZrqFile.open(bytes, { format: 'float32', clip: true });
  file.seek(file.info.length / 2);
  file.seekSeconds(12.5);
  const block = file.read(4096);
  file.free();

  // The float arrays go to Web Audio as they are (TypeScript 5.7 and later
  // refuse a Float32Array<ArrayBufferLike> there), and the integer arrays
  // are on an ArrayBuffer too.
  const audio = new AudioContext().createBuffer(2, part.samplesDecoded, sampleRate);
  audio.copyToChannel(part.channelData[0], 0);
  audio.copyToChannel(block.channelData[1], 1);
  const fromWorkerFloats = await new ZrqDecoderWebWorker().decodeFile(bytes);
  audio.copyToChannel(fromWorkerFloats.channelData[0], 0);
  const buffers: ArrayBuffer[] = [channelData[0].buffer, fromWorker.channelData[1].buffer];
  const where: number = errors[0]?.streamFrame ?? 0;
  const genre: string | null = info.tag?.genre ?? null;

  try {
    decoder.decodeFile(new Uint8Array(10));
  } catch (error) {
    if (error instanceof ZrqError && error.code === ErrorCode.EFORMAT) return -1;
  }
  // @ts-expect-error: no such format
  new ZrqDecoder({ format: 'int8' });
  // @ts-expect-error: the worker's calls are Promises
  const wrong: Int16Array = worker.decodeFile(bytes).channelData[0];
  return left.length + version + (title?.length ?? 0) + samplesDecoded + sampleRate + SAMPLE_RATE + f.length +
    rest.samplesDecoded + s.length + block.samplesDecoded + wrong.length + buffers.length + where + (genre?.length ?? 0);
}
