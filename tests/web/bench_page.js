// Figures of the intro's web page in headless Chromium (scripts/bench_web.sh):
// frames per second at 320 x 240 on the software WebGL, with the browser's
// frame-rate limit on and off, the time each frame's own work takes, and how
// long after the click the first sound reaches the output of its audio graph
// (the recorder in front of the destination): after a click whose press is
// let go at once (as a tap's), and after one let go 150 ms after the press (as
// a hand's mouse button), which the page's sound may start on. Prints figures
// and the budgets; exits 1 when a budget is missed.
//
// Usage: node bench_page.js PAGE_DIR
'use strict';
const path = require('path');
const {serve, launch, close, state} = require('./browser.js');
const {RECORDER, recorderHook} = require('./output_sound.js');

const SECONDS = Number(process.env.BENCH_SECONDS || 5);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Times every animation-frame callback of the page (the first sound and
// the click are noted by the output recorder, tests/web/output_sound.js).
function hooks() {
  const figures = {frames: []};
  window.__intro_bench = figures;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => request((time) => {
    const start = performance.now();
    callback(time);
    figures.frames.push([start, performance.now() - start]);
  });
}

async function run(url, args, pressMs = 0) {
  // The canvas has the window's pixels: a window of 320 x 240 measures the
  // intro's own size.
  const browser = await launch({args, width: 320, height: 240});
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(recorderHook, RECORDER);
  await page.evaluateOnNewDocument(hooks);
  await page.goto(url);
  await state(page, 'question');
  const [button] = await page.$$('.box button:last-child');
  await button.click({delay: pressMs});
  await state(page, 'running');
  await sleep(1000);
  const from = await page.evaluate(() => performance.now());
  await sleep(SECONDS * 1000);
  const figures = await page.evaluate((from) => {
    const f = window.__intro_bench, output = window.__intro_output;
    const frames = f.frames.filter(([at]) => at >= from);
    const work = frames.map(([, ms]) => ms).sort((a, b) => a - b);
    const span = (frames[frames.length - 1][0] - frames[0][0]) / 1000;
    return {fps: (frames.length - 1) / span, work: work[Math.floor(work.length / 2)],
            worst: work[work.length - 1], latency: output.firstSoundAt - output.clickAt};
  }, from);
  await close(browser);
  return figures;
}

(async () => {
  const {server, url} = await serve(path.resolve(process.argv[2]));
  const limited = await run(url, []);
  const free = await run(url, ['--disable-gpu-vsync', '--disable-frame-rate-limit']);
  const pressed = await run(url, [], 150);
  server.close();
  console.log(`web bench: with the frame-rate limit:    ${limited.fps.toFixed(1)} frames/s; a frame's own work ${limited.work.toFixed(2)} ms (median), ${limited.worst.toFixed(2)} ms at most`);
  console.log(`web bench: without the frame-rate limit: ${free.fps.toFixed(1)} frames/s; a frame's own work ${free.work.toFixed(2)} ms (median), ${free.worst.toFixed(2)} ms at most`);
  const latency = Math.max(limited.latency, free.latency);
  console.log(`web bench: first sound ${limited.latency.toFixed(1)} and ${free.latency.toFixed(1)} ms after a click let go at once, ` +
              `${pressed.latency.toFixed(1)} ms after one let go 150 ms after its press`);
  let ok = true;
  const budget = (good, text) => {
    console.log(`web bench: ${good ? 'ok  ' : 'OVER'} ${text}`);
    ok = ok && good;
  };
  budget(free.fps >= 60, `at least 60 frames/s at 320 x 240 (${free.fps.toFixed(1)} unlimited)`);
  budget(latency <= 250, `sound within 250 ms of a click let go at once (${latency.toFixed(1)} ms)`);
  budget(pressed.latency <= 100, `sound within 100 ms of a click let go 150 ms after its press (${pressed.latency.toFixed(1)} ms)`);
  process.exit(ok ? 0 : 1);
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
