// The page's heard-position arithmetic (audio/web/web_audio_heard.js) in
// Node: the moment the frame drawn now will be shown as frame times come
// steadily, with frames missed and on a slower display; the context's time
// then, from the output timestamp or from the latencies; the frame at the
// output, moving only forward and within what was sent. Run by
// scripts/stages/60-web.sh; exits 1 on a failure.
//
// Usage: node heard_test.js WEB_AUDIO_HEARD.js
'use strict';
const fs = require('fs');

let failures = 0;
function check(ok, what) {
  console.log(`heard: ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}

// The library's object, as emcc's mergeInto would take it.
const library = {};
new Function('mergeInto', 'LibraryManager', fs.readFileSync(process.argv[2], 'utf8'))(
    (into, object) => Object.assign(into, object), {library});
const heard = library.$web_audio_heard;
const near = (a, b) => Math.abs(a - b) < 1e-9;
const fresh = () => ({shown: 0, frame_ms: 1000 / 60, moment: 0, heard: 0});

// A 60 Hz display: drawn 3 ms after a frame time, the frame is shown at the
// next one; drawn 20 ms after (a frame missed), at the one after that.
{
  const s = fresh();
  const moments = [];
  for (let n = 1; n <= 10; n++) moments.push(heard.moment(s, 1000 + n * 16.5, 1000 + n * 16.5 + 3));
  // The first frame time gives no step yet: the period starts at 60 Hz's.
  check(near(s.frame_ms, 16.5) && moments.slice(1).every((m, i) => near(m, 1000 + (i + 3) * 16.5)),
        `steady frame times 16.5 ms apart: the period is 16.5 ms and each frame is shown at the next frame time (${moments[9].toFixed(1)})`);
  check(near(heard.moment(s, 1000 + 11 * 16.5, 1000 + 11 * 16.5 + 20), 1000 + 13 * 16.5),
        'drawn 20 ms after its frame time, the frame is shown two periods on');
}
// Missed frames lengthen the period only a quarter; a 30 Hz display is
// followed within a few frames.
{
  const s = fresh();
  heard.moment(s, 1000, 1001);
  heard.moment(s, 1000 + 1000 / 60, 1001 + 1000 / 60);
  heard.moment(s, 1000 + 1000 / 60 + 100, 1001 + 1000 / 60 + 100);  // six frames missed
  check(near(s.frame_ms, 1.25 * 1000 / 60), `a step of 100 ms after 16.7 ms steps: the period ${s.frame_ms.toFixed(2)} ms (a quarter longer)`);
  let t = 1000 + 1000 / 60 + 100;
  for (let n = 0; n < 4; n++) heard.moment(s, t += 1000 / 30, t + 1);
  check(near(s.frame_ms, 1000 / 30), `then steps of 33.3 ms: the period ${s.frame_ms.toFixed(2)} ms`);
}
// The moment never goes back: an old frame time or an earlier now gives the
// last moment again. Without frame times, one period after now.
{
  const s = fresh();
  const first = heard.moment(s, 2000, 2005);
  check(heard.moment(s, 1900, 1950) === first && heard.moment(s, 0, 1990) === first, `the moment never goes back (${first.toFixed(1)})`);
  const none = fresh();
  check(near(heard.moment(none, 0, 500), 500 + 1000 / 60), 'without frame times: one period after now');
}
// The context's time at the moment: the output timestamp's, moved on to the
// moment; without one, the context's time less the latency, moved on from now.
check(near(heard.time(2100, 2000, 10, 2050, 99, 99), 10.05), 'with an output timestamp: its context time moved on to the moment');
check(near(heard.time(2100, 2000, 0, 0, 10, 0.04), 10.06), 'without one: the context time less the latency, moved on from now to the moment');
// The frame: the time in frames plus the worklet's offset; never behind the
// last, never beyond what was sent, less than a ring on from the last. The
// cases run in this order on one state.
{
  const s = fresh();
  const cases = [
    // what, context time (s), frames played less their context frame, frames sent, ring frames, the frame given
    ['ahead', 1, 0, 1e6, 88400, 44100],
    ['behind the last', 0.5, 0, 1e6, 88400, 44100],
    ['offset by the frames played', 1, 500, 1e6, 88400, 44600],
    ['beyond what was sent', 10, 0, 50000, 88400, 50000],
    ['more than a ring on', 10, 0, 1e7, 88400, 50000 + 88400 - 1024],
  ];
  for (const [name, time, played, sent, ring, wanted] of cases) {
    const got = heard.frame(s, time, 44100, played, sent, ring);
    check(got === wanted, `the frame ${name}: ${got} (want ${wanted})`);
  }
}

console.log(failures ? `heard: ${failures} checks FAILED` : 'heard: every check passed');
process.exit(failures ? 1 : 0);
