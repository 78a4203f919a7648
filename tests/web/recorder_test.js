// The web checks' recorder (tests/web/recorder_worklet.js) and the recording
// made of its pieces (takeRecording in tests/web/output_sound.js), in Node
// with the audio thread's globals stood in for: every quantum it was given,
// in the order given, whatever currentFrame said (Chromium's now and then
// stays a quantum or two behind under load), and quanta the browser did not
// render still seen as a gap. Run by scripts/stages/60-web.sh; exits 1 on a
// failure.
'use strict';
const sound = require('./output_sound.js');

let failures = 0;
function check(ok, what) {
  console.log(`recorder: ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// Feeds `quanta` render quanta whose left samples count the frames fed (the
// right ones their negatives) to a new recorder; advance(q) is how far
// currentFrame moves after quantum q. Returns the recording and the frames fed.
function record(quanta, advance) {
  let Class = null;
  const globals = {currentFrame: 4096};
  const pieces = [];
  class AudioWorkletProcessor {
    constructor() { this.port = {postMessage(data) { if (data !== 'sound') pieces.push(data); }}; }
  }
  new Function('AudioWorkletProcessor', 'registerProcessor', 'globals', `with (globals) { ${sound.RECORDER} }`)(
      AudioWorkletProcessor, (name, c) => { Class = c; }, globals);
  const node = new Class();
  const fed = new Int16Array(quanta * 256);
  for (let q = 0; q < quanta; q++) {
    const input = [new Float32Array(128), new Float32Array(128)];
    for (let i = 0; i < 128; i++) {
      const frame = q * 128 + i;
      fed[2 * frame] = (frame % 30000) + 1;
      fed[2 * frame + 1] = -fed[2 * frame];
      input[0][i] = fed[2 * frame] / 32768;
      input[1][i] = fed[2 * frame + 1] / 32768;
    }
    node.process([input], [[new Float32Array(128), new Float32Array(128)]]);
    globals.currentFrame += advance(q);
  }
  global.window = {__intro_output: {pieces}};
  const recording = sound.decodeRecording(sound.takeRecording());
  delete global.window;
  return {recording, fed};
}

const same = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
// Quantum 15 ends the second piece: the third one's first call is where a
// currentFrame behind is taken as its start.
const CASES = [
  {what: 'currentFrame in step', advance: () => 128, stale: 0},
  {what: 'currentFrame a quantum behind at a piece\'s start, then caught up', advance: (q) => [0, 256][[15, 16].indexOf(q)] ?? 128, stale: 1},
  {what: 'currentFrame two quanta behind for a piece, then caught up', advance: (q) => (q === 15 || q === 16 ? 0 : q === 23 ? 384 : 128), stale: 8},
  {what: 'currentFrame behind in the middle of a piece', advance: (q) => (q === 10 ? 0 : q === 11 ? 256 : 128), stale: 1},
];
for (const c of CASES) {
  const {recording, fed} = record(32, c.advance);
  check(same(recording.pcm, fed) && recording.gaps === 0 && recording.stale === c.stale && recording.first === 4096,
        `${c.what}: every quantum in the order given, no gap, ${recording.stale} taken as following (want ${c.stale})`);
}
// Two quanta the browser did not render, between pieces: silence where they were.
{
  const {recording, fed} = record(32, (q) => (q === 15 ? 384 : 128));
  const want = new Int16Array(fed.length + 512);
  want.set(fed.subarray(0, 16 * 256));
  want.set(fed.subarray(16 * 256), 18 * 256);
  check(same(recording.pcm, want) && recording.gaps === 256, `two quanta not rendered: a gap of ${recording.gaps} frames, silent in the recording`);
}
process.exit(failures ? 1 : 0);
