// The page checks' common frame (check_visitor.js, check_phone.js): a line
// per check, groups of checks that fail alone when one stops short, and the
// run of the named groups in Chromium, then Firefox, with the closing line
// and the exit code; and the canvas's pixels as drawn, measured in the page
// (check_page.js too). One node process, one thread.
'use strict';
const path = require('path');
const {serve, launch, close} = require('./browser.js');

let failures = 0;
function check(ok, what) {
  console.log(`web: ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// A group that stops short (a state never reached) fails, and the others run.
// Says how long the group took (a figure, not a check).
async function group(name, run) {
  const begun = Date.now();
  try {
    await run();
  } catch (error) {
    check(false, `${name} stopped: ${String(error.message || error).split('\n')[0]}`);
  }
  console.log(`web: ${name} took ${((Date.now() - begun) / 1000).toFixed(1)} s`);
}

// Serves PAGE_DIR, runs each of the chromium groups (name: (browser, url))
// in one browser launched with launchOptions, then firefox(url), only those
// named in `only` (all when it is empty), and exits: 0 when every check
// passed. `what` names the checks in the closing line.
function run_groups({pageDir, only, what, chromium, firefox, launchOptions}) {
  (async () => {
    const {server, url} = await serve(path.resolve(pageDir));
    const wanted = (name) => only.length === 0 || only.includes(name);
    const browser = await launch(launchOptions);
    try {
      for (const [name, run] of Object.entries(chromium)) if (wanted(name)) await group(name, () => run(browser, url));
    } finally {
      await close(browser);
    }
    try {
      if (wanted('firefox')) await group('firefox', () => firefox(url));
    } finally {
      server.close();
    }
    console.log(failures ? `web: ${failures} ${what} checks FAILED` : `web: every ${what} check passed`);
    process.exit(failures ? 1 : 0);
  })().catch((error) => {
    console.error(`web: FAIL ${error.stack || error}`);
    process.exit(1);
  });
}

// In the page: the canvas copied into a 2-D canvas of its size (or of
// width x height, from its corner), and measure({data, width, height,
// canvas}) of that copy's RGBA bytes; in the animation frame right after the
// page's own, or at once where `frame` is false.
function read_canvas(measure, frame, width, height) {
  const read = () => {
    const canvas = document.getElementById('canvas');
    const copy = document.createElement('canvas');
    copy.width = width || canvas.width;
    copy.height = height || canvas.height;
    const context = copy.getContext('2d');
    context.drawImage(canvas, 0, 0);
    const data = context.getImageData(0, 0, copy.width, copy.height).data;
    return measure({data, width: copy.width, height: copy.height, canvas});
  };
  return frame ? new Promise((resolve) => requestAnimationFrame(() => resolve(read()))) : read();
}

// Resolves to what measure (a function run in the page, which sees only its
// argument and the page's globals) makes of the canvas's pixels; options
// {frame: false} to read at once, {width, height} for a copy of that size.
function canvas_pixels(page, measure, {frame = true, width = 0, height = 0} = {}) {
  return page.evaluate(`(${read_canvas})(${measure}, ${frame}, ${width}, ${height})`);
}

module.exports = {check, sleep, group, run_groups, canvas_pixels};
