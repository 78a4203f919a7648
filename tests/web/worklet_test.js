// The page's AudioWorklet processor (audio/web/web_audio_worklet.js) in Node,
// with the audio thread's globals stood in for: blocks played in order across
// render quanta, a queue that runs dry and comes back, the requests for more,
// and the stop. Run by scripts/stages/60-web.sh; exits 1 on a failure.
//
// Usage: node worklet_test.js WORKLET.js
'use strict';
const fs = require('fs');

let failures = 0;
function check(ok, what) {
  console.log(`worklet: ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// A processor over a fake port and clock: run(quanta) renders that many
// quanta and returns the left and right samples as 16-bit values again.
function processor(low, slots, from) {
  let Class = null;
  const globals = {currentFrame: 0};
  class AudioWorkletProcessor {
    constructor() { this.port = {posted: [], postMessage(data) { this.posted.push(data instanceof Float64Array ? {played: data[0], end: data[1]} : data); }}; }
  }
  new Function('AudioWorkletProcessor', 'registerProcessor', 'globals',
               `with (globals) { ${fs.readFileSync(process.argv[2], 'utf8')} }`)(
      AudioWorkletProcessor, (name, c) => { Class = c; }, globals);
  const node = new Class({processorOptions: {low, slots, from}});
  node.send = (blocks) => node.port.onmessage({data: blocks});
  node.run = (quanta) => {
    const left = [], right = [];
    for (let q = 0; q < quanta; q++) {
      const out = [new Float32Array(128).fill(9), new Float32Array(128).fill(9)];
      node.process([], [out]);
      globals.currentFrame += 128;
      for (let i = 0; i < 128; i++) { left.push(out[0][i] * 32768); right.push(out[1][i] * 32768); }
    }
    return {left, right};
  };
  return node;
}

// Blocks of `frames` frames whose left samples count the frames from `first`
// and whose right samples are their negatives.
function blocks(first, frames, count) {
  return Array.from({length: count}, (_, b) => {
    const block = new Int16Array(frames * 2);
    for (let i = 0; i < frames; i++) {
      block[2 * i] = (first + b * frames + i) % 32768;
      block[2 * i + 1] = -block[2 * i];
    }
    return block;
  });
}

const counting = (from, n) => Array.from({length: n}, (_, i) => (from + i) % 32768);

// In order, across quanta, whatever the block sizes; the played buffers go
// back with the next answer.
{
  const node = processor(0, 64);
  const sent = [...blocks(0, 884, 3), ...blocks(2652, 1024, 2), ...blocks(4700, 100, 5)];
  node.send(sent);
  const {left, right} = node.run(41);
  check(left.slice(0, 5200).every((v, i) => v === i) && right.slice(0, 5200).every((v, i) => v === -i),
        'blocks of 884, 1,024 and 100 frames play in order across render quanta, exactly');
  check(left.slice(5200).every((v) => v === 0) && right.slice(5200).every((v) => v === 0),
        'after the last block: silence, not stale samples');
  node.send(blocks(5200, 884, 1));
  const back = node.port.posted.find(Array.isArray);
  check(back && back.length === 10 && back.every((b) => b instanceof ArrayBuffer), 'the ten played buffers go back with the next answer');
}

// A queue that runs dry: the position posted when sound comes back tells
// the song frame at each context frame again.
{
  const node = processor(0, 64);
  node.send(blocks(0, 884, 1));
  node.run(10);  // 884 frames, then 396 of silence
  node.port.posted.length = 0;
  node.send(blocks(884, 884, 2));
  const {left} = node.run(3);
  const report = node.port.posted.find((m) => m.played !== undefined);
  check(left.slice(0, 384).every((v, i) => v === 884 + i), 'after running dry the next block plays from its first frame');
  // Song frame 884 played at context frame 1280 (10 quanta).
  check(report && report.played - report.end === 884 - 1280,
        `its position again: frames played less the context frame (${report && report.played - report.end})`);
}

// Nothing before the context frame `from` (a new context's first frames):
// the first block plays whole from there, its position posted then.
{
  const node = processor(0, 64, 300);
  node.send(blocks(0, 884, 2));
  const {left} = node.run(6);
  const report = node.port.posted.find((m) => m.played !== undefined);
  check(left.slice(0, 384).every((v) => v === 0) && left.slice(384).every((v, i) => v === i),
        'before its first frame to play at (300) only silence, then the song from its first frame at the next quantum');
  check(report && report.played - report.end === -384, `its position: frames played less the context frame (${report && report.played - report.end})`);
}

// Asks when fewer than `low` frames are queued, again every 8 quanta until
// an answer comes; an answer resets it.
{
  const node = processor(1000, 64);
  node.send(blocks(0, 884, 3));
  node.run(1);
  node.port.posted.length = 0;
  const asks = [];
  for (let q = 0; q < 24; q++) {
    node.run(1);
    if (node.port.posted.length) asks.push(q);
    node.port.posted.length = 0;
  }
  // 2,524 frames queued, 128 fewer a quantum: 988 after the 12th; empty
  // after the 20th, asking still.
  check(asks.join() === '11,19', `asks once the queue is under 1,000 frames, then every 8 quanta, also when empty (at quanta ${asks.join(', ')})`);
  node.send(blocks(2652, 884, 1));
  node.port.posted.length = 0;
  node.run(1);
  check(node.port.posted.length === 1, 'an answer that leaves it low has it ask again at once');
}

// Stop: the queue is dropped at once.
{
  const node = processor(0, 64);
  node.send(blocks(0, 884, 4));
  node.run(2);
  node.send(0);
  const {left} = node.run(4);
  check(left.every((v) => v === 0), 'a stop drops what is queued: silence from the next quantum');
}

// A queue of `slots` blocks keeps them all.
{
  const node = processor(0, 8);
  node.send(blocks(0, 128, 8));
  const {left} = node.run(8);
  check(left.every((v, i) => v === i), 'a full queue plays every block it holds');
}

console.log(failures ? `worklet: ${failures} checks FAILED` : 'worklet: every check passed');
process.exit(failures ? 1 : 0);
