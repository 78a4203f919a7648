// What the page's audio graph puts out, for the web checks and the sound
// benchmark: a recorder placed in front of the destination of every
// AudioContext the page makes (recorderHook, run in the page before its own
// scripts), and the comparison of that recording with `xmtool render`'s song
// in 128-frame render quanta (glitches: where the output leaves the song's
// order), and the song frame at the output at a given moment.
'use strict';
const fs = require('fs');

const QUANTUM = 128;
// The recorder's processor (tests/web/recorder_worklet.js), as text.
const RECORDER = fs.readFileSync(require('path').join(__dirname, 'recorder_worklet.js'), 'utf8');

// In the page, given RECORDER: every AudioContext gets a tap (a gain of 1,
// which passes samples unchanged) that whatever the page connects to the
// destination is connected to instead, and the recorder worklet between the
// tap and the destination (the page's samples are 16-bit values over 32768,
// so its 16-bit recording is exact). A suspend of the context is put off by
// 300 ms, so that what the page's sound ends with is recorded too.
// Also logs, after the page's own work in each animation frame while it
// runs, the frame's time, the row the page reports, the context's output
// timestamp and when the work began; notes the first click and when the
// first sound reached the recorder; and can hold animation frames back.
// window.__intro_output: {context, pieces: [[frame, Int16Array, stale]], frames:
// [[time, row, contextTime, performanceTime, start]], clickAt, firstSoundAt}.
function recorderHook(recorder) {
  const output = {context: null, pieces: [], taps: new Map(), frames: []};
  window.__intro_output = output;
  const request = window.requestAnimationFrame.bind(window);
  const logged = (callback) => (time) => {
    const start = performance.now();
    callback(time);
    if (output.context && document.body.getAttribute('data-state') === 'running') {
      const stamp = output.context.getOutputTimestamp();
      output.frames.push([time, Module._intro_heard_row(), stamp.contextTime, stamp.performanceTime, start]);
    }
  };
  // While held no animation frame comes, as in a hidden tab.
  const held = [];
  window.requestAnimationFrame = (callback) => (output.holding ? (held.push(callback), 0) : request(logged(callback)));
  window.__intro_hold_frames = (on) => {
    output.holding = on;
    if (!on) held.splice(0).forEach((callback) => request(logged(callback)));
  };
  document.addEventListener('click', () => { if (output.clickAt === undefined) output.clickAt = performance.now(); }, true);
  // Its own reference, for a page that is then made to go without AudioWorklet.
  const WorkletNode = window.AudioWorkletNode;
  const Original = window.AudioContext;
  if (!Original) return;
  const connect = AudioNode.prototype.connect;
  class Recorded extends Original {
    suspend() {
      return new Promise((resolve) => setTimeout(resolve, 300)).then(() => super.suspend());
    }
    constructor(...args) {
      super(...args);
      output.context = this;
      const tap = this.createGain();
      output.taps.set(this.destination, tap);
      const url = URL.createObjectURL(new Blob([recorder], {type: 'text/javascript'}));
      this.audioWorklet.addModule(url).then(() => {
        const node = new WorkletNode(this, 'intro-recorder', {numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [2]});
        node.port.onmessage = (event) => {
          if (event.data === 'sound') output.firstSoundAt = performance.now();
          else output.pieces.push(event.data);
        };
        connect.call(tap, node);
        connect.call(node, this.destination);
      });
    }
  }
  window.AudioContext = Recorded;
  AudioNode.prototype.connect = function(target, ...rest) {
    return connect.call(this, output.taps.get(target) || target, ...rest);
  };
}

// The recording as {first: the context frame of its first frame, pcm:
// base64 of 16-bit stereo, gaps: context frames the recorder was not run
// for, after the first piece with sound, stale: quanta that came with a
// context frame behind}; in the page (page.evaluate).
function takeRecording() {
  // The pieces follow each other without a gap but while the context starts:
  // the recording starts after the last gap before the first sound. A later
  // one (the browser skipped render quanta) is silence in the recording.
  let pieces = window.__intro_output.pieces;
  const frames = (i) => pieces[i][1].length / 2;
  const sounded = pieces.findIndex(([, p]) => p.some((v) => v !== 0));
  let from = sounded < 0 ? pieces.length - 1 : sounded;
  while (from > 0 && pieces[from][0] === pieces[from - 1][0] + frames(from - 1)) from--;
  pieces = pieces.slice(from);
  if (!pieces.length) return {first: 0, pcm: '', gaps: 0};
  const last = pieces.length - 1;
  const all = new Int16Array(2 * (pieces[last][0] + frames(last) - pieces[0][0]));
  let gaps = 0;
  pieces.forEach(([frame, piece], i) => {
    all.set(piece, 2 * (frame - pieces[0][0]));
    if (i > 0) gaps += frame - (pieces[i - 1][0] + frames(i - 1));
  });
  let text = '';
  const bytes = new Uint8Array(all.buffer);
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
  return {first: pieces[0][0], pcm: btoa(text), gaps, stale: pieces[last][2] || 0};
}

function decodeRecording(taken) {
  const bytes = Buffer.from(taken.pcm, 'base64');
  return {first: taken.first, gaps: taken.gaps, stale: taken.stale, pcm: new Int16Array(bytes.buffer, bytes.byteOffset, bytes.length / 2)};
}

// The 16-bit stereo samples of a WAV file (xmtool render's).
function readWav(file) {
  const data = fs.readFileSync(file);
  for (let at = 12; at + 8 <= data.length;) {
    const size = data.readUInt32LE(at + 4);
    if (data.toString('ascii', at, at + 4) === 'data') {
      const copy = Buffer.from(data.subarray(at + 8, at + 8 + size));
      return new Int16Array(copy.buffer, copy.byteOffset, copy.length / 2);
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${file}: no data chunk`);
}

// Follows the recording quantum by quantum through the song: each quantum is
// matched where the last one ended, or else looked for anywhere from 4 s
// before to 4 s after. song[q] is the song frame the recording's quantum q
// starts at (NaN before the song and where no match was found), glitches the
// recording frames where a run of quanta out of order begins (a repeat,
// a skip or silence), end the quantum after the last one of the song compared.
function followSong(recording, song) {
  const pcm = recording.pcm, quanta = Math.floor(pcm.length / 2 / QUANTUM);
  const songFrames = song.length / 2;
  const sample = (frame, c) => (frame >= 0 && frame < songFrames ? song[2 * frame + c] : 0);
  const matches = (q, frame) => {
    for (let i = 0; i < QUANTUM; i++) {
      const at = 2 * (q * QUANTUM + i);
      if (pcm[at] !== sample(frame + i, 0) || pcm[at + 1] !== sample(frame + i, 1)) return false;
    }
    return true;
  };
  const silent = (q) => pcm.subarray(2 * q * QUANTUM, 2 * (q + 1) * QUANTUM).every((v) => v === 0);
  const search = (q, from, to) => {
    for (let frame = Math.max(from, -QUANTUM); frame < Math.min(to, songFrames - QUANTUM); frame++) if (matches(q, frame)) return frame;
    return NaN;
  };
  const result = {song: new Float64Array(quanta).fill(NaN), glitches: [], start: -1, end: quanta};
  let q = 0;
  while (q < quanta && silent(q)) q++;
  if (q === quanta) return result;
  let expected = search(q, -QUANTUM, 4 * 44100);
  if (Number.isNaN(expected)) return result;
  result.start = q * QUANTUM - expected;
  let inOrder = true;
  for (; q < quanta; q++) {
    if (expected + QUANTUM > songFrames) { result.end = q; break; }
    let at = matches(q, expected) ? expected : NaN;
    const ok = !Number.isNaN(at);
    if (!ok && !silent(q)) at = search(q, expected - 4 * 44100, expected + 4 * 44100);
    if (!ok && inOrder) result.glitches.push(q * QUANTUM);
    inOrder = ok;
    result.song[q] = at;
    if (!Number.isNaN(at)) expected = at + QUANTUM;
  }
  return result;
}

// The song frame at the output at context frame `frame`, or NaN.
function songFrameAt(recording, followed, frame) {
  const index = Math.floor(frame - recording.first);
  const q = Math.floor(index / QUANTUM);
  if (index < 0 || q >= followed.song.length) return NaN;
  return followed.song[q] + (index - q * QUANTUM);
}

// The caption row of each animation frame against the row at the output
// when that frame is shown (at the first frame time after its work began),
// in the frames logged between context frames `from` and `to`: how many
// frames show a row more than a block away from the one heard then, and the
// caption's lead on the sound in ms (positive: the caption comes first),
// taken at each change of row seen in two frames in a row: the page's
// position passed the block where the row changes between those frames,
// while the output's position was where the recording says.
function captionFigures(recording, followed, frames, stamps, span, rate, blockFrames) {
  // Several callbacks may share a frame: the row after the last, the start
  // of the first.
  const last = new Map();
  for (const entry of frames) last.set(entry[0], last.has(entry[0]) ? [...entry.slice(0, 4), last.get(entry[0])[4]] : entry);
  const log = [...last.values()];
  const steps = log.slice(1).map((e, i) => e[0] - log[i][0]).sort((a, b) => a - b);
  const interval = steps.length ? steps[steps.length >> 1] : 1000 / 60;
  const rows = log.map(([time, row, contextTime, performanceTime, start]) => {
    const shown = time + interval * Math.max(1, Math.ceil((start - time) / interval));
    const frame = (contextTime + (shown - performanceTime) / 1000) * rate;
    return {time, row, frame, song: performanceTime > 0 ? songFrameAt(recording, followed, frame) : NaN};
  }).filter((r) => r.frame >= span.from && r.frame < span.to && !Number.isNaN(r.song));
  const stampAt = (block) => (block >= 0 && block < stamps.length ? stamps[block] : -1);
  const far = rows.filter((r) => {
    const block = Math.floor(r.song / blockFrames);
    return ![block - 1, block, block + 1].some((b) => stampAt(b) === r.row);
  });
  const leads = [];
  for (let i = 1; i < rows.length; i++) {
    const [a, b] = [rows[i - 1], rows[i]];
    if (a.row === b.row || b.time - a.time > 1.5 * interval) continue;
    const near = Math.floor(b.song / blockFrames);
    let change = -1;
    for (let d = 0; d <= 20 && change < 0; d++) {
      for (const k of [near - d, near + d]) if (change < 0 && stampAt(k - 1) === a.row && stampAt(k) === b.row) change = k;
    }
    if (change < 0) continue;
    const edge = change * blockFrames;
    leads.push(((edge - b.song) + (edge - a.song)) / 2 / rate * 1000);
  }
  leads.sort((x, y) => x - y);
  const at = (share) => (leads.length ? leads[Math.min(leads.length - 1, Math.floor(share * leads.length))] : NaN);
  return {frames: rows.length, far: far.length, changes: leads.length, median: at(0.5), low: at(0.1), high: at(0.9), interval};
}

// The ways a visitor's browser runs the page, each begun and ended on a
// running page: as it is; a slower device (the main thread slowed by
// DevTools' CPU throttling); a page script keeping the main thread busy for
// `busy` of every `period` ms; the tab hidden behind another (no animation
// frames, timers slowed).
const CONDITIONS = {
  idle: {begin: async () => {}, end: async () => {}},
  throttled4: throttled(4),
  throttled8: throttled(8),
  busy100of300: busy(100, 300),
  busy250of1000: busy(250, 1000),
  // Another tab in front; animation frames are held back too, should the
  // browser still give them.
  hidden: {
    begin: async (page) => {
      page.cover = await page.browser().newPage();
      await page.cover.bringToFront();
      return page.evaluate(() => {
        window.__intro_hold_frames(true);
        return document.visibilityState;
      });
    },
    end: async (page) => {
      await page.bringToFront();
      await page.evaluate(() => window.__intro_hold_frames(false));
      await page.cover.close();
    },
  },
};

function throttled(rate) {
  return {
    begin: async (page) => {
      page.devtools = page.devtools || await page.target().createCDPSession();
      await page.devtools.send('Emulation.setCPUThrottlingRate', {rate});
    },
    end: (page) => page.devtools.send('Emulation.setCPUThrottlingRate', {rate: 1}),
  };
}

function busy(ms, period) {
  return {
    begin: (page) => page.evaluate((ms, period) => {
      window.__intro_busy = setInterval(() => {
        const end = performance.now() + ms;
        while (performance.now() < end) { /* busy */ }
      }, period);
    }, ms, period),
    end: (page) => page.evaluate(() => clearInterval(window.__intro_busy)),
  };
}

// The context frame being rendered now.
function contextFrame(page) {
  return page.evaluate(() => Math.round(window.__intro_output.context.currentTime * window.__intro_output.context.sampleRate));
}

// Runs the conditions named, `seconds` each, one after another on a running
// page; returns [{name, from, to}] in context frames (and what the hidden
// page's visibility was).
async function runConditions(page, names, seconds) {
  const spans = [];
  for (const name of names) {
    const condition = CONDITIONS[name];
    const seen = await condition.begin(page);
    const from = await contextFrame(page);
    await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
    const to = await contextFrame(page);
    await condition.end(page);
    spans.push({name, from, to, seen});
  }
  return spans;
}

// Glitches in a span of context frames.
function glitchesIn(recording, followed, span) {
  return followed.glitches.filter((at) => at + recording.first >= span.from && at + recording.first < span.to).length;
}

module.exports = {RECORDER, recorderHook, captionFigures, takeRecording, decodeRecording, readWav, followSong, songFrameAt, runConditions,
                  glitchesIn, contextFrame, QUANTUM};
