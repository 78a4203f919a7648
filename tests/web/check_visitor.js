// What else a visitor of the intro's web page meets, in headless Chromium:
// the page opened from disk and over plain http from another address, a
// browser without WebGL told so before anything is asked, the still mode's
// ?t= at its edges, the WebGL context taken away and given back (and never
// given back), an AudioContext that never starts, the canvas following
// resizes and zoom, the screen wake lock, the page's icon, accessible names
// and its <noscript> line. Then the same page in Firefox (headful, so run
// under a display such as Xvfb): the question, pictures, the page from disk,
// out of full screen, the box in a narrow window, and still frames.
//
// Usage: node check_visitor.js PAGE_DIR WORK_DIR [CHECK...]
// CHECK names the groups to run (the functions below; default all).
// WORK_DIR gets still-firefox-T.png (Firefox's still frames, which the web
// stage compares with capture's) and visitor-*.png screenshots.
// FIREFOX names Firefox's program (default /usr/bin/firefox-esr; "" skips it).
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {serve, launchFirefox, close, state} = require('./browser.js');
const {check, sleep, run_groups, canvas_pixels} = require('./checks.js');

const [pageDir, workDir, ...only] = process.argv.slice(2);
const ICON = path.join(__dirname, '..', '..', 'resources', 'intro.ico');
const NO_WEBGL = 'The intro could not be shown: this browser offers no WebGL.';


async function newPage(browser, url, before) {
  const page = await browser.newPage();
  page.warnings = [];
  page.failedRequests = [];
  page.on('console', (message) => { if (/^warn/.test(message.type())) page.warnings.push(message.text()); });
  page.on('pageerror', (error) => check(false, `page error: ${error.message}`));
  page.on('response', (response) => { if (response.status() >= 400) page.failedRequests.push(`${response.status()} ${response.url()}`); });
  if (before) await before(page);
  await page.goto(url);
  return page;
}

const status = (page) => page.$eval('#status', (s) => s.textContent);
const boxCount = (page) => page.$$eval('.box', (boxes) => boxes.length);

async function answerNo(page) {
  await state(page, 'question');
  const buttons = await page.$$('.box button');
  for (const button of buttons) if ((await button.evaluate((b) => b.textContent)) === 'No') await button.click();
  await state(page, 'running');
}

// In the animation frame after the page's own: the canvas's size, and on a
// grid of 128 x 96 points over its 4:3 view (all of it, or in a canvas
// taller than 4:3 its middle, as wide as the canvas, which is the 4:3 view
// with more of the scene above and below) the share of black in the top band
// (the top eighth: the bar's edge lies at 0.138 of the height in any wider
// aspect, a fixed angle of the vertical field of view), the share of the
// dark blue clear colour between the bands, and a digest of the picture to
// tell two apart; with the row the page reports.
function picture(page) {
  return canvas_pixels(page, ({data, width, height, canvas}) => {
    const viewHeight = Math.min(height, width * 3 / 4), viewTop = (height - viewHeight) / 2;
    const at = (x, y) => (Math.floor(viewTop + y * viewHeight) * width + Math.floor(x * width)) * 4;
    let top = 0, topCount = 0, clear = 0, clearCount = 0, digest = 0;
    for (let j = 0; j < 96; j++) {
      for (let i = 0; i < 128; i++) {
        const x = (i + 0.5) / 128, y = (j + 0.5) / 96;
        const p = at(x, y), r = data[p], g = data[p + 1], b = data[p + 2];
        digest = (digest * 31 + r + 7 * g + 13 * b) >>> 0;
        if (y < 0.125) { topCount++; if (Math.max(r, g, b) <= 16) top++; }
        if (y > 0.15 && y < 0.8) { clearCount++; if (r <= 8 && g <= 8 && Math.abs(b - 77) <= 8) clear++; }
      }
    }
    return {width: canvas.width, height: canvas.height, top: top / topCount, clear: clear / clearCount, digest,
            row: Module._intro_heard_row()};
  });
}
const drawn = (p) => p.top >= 0.99 && p.clear >= 0.02;
const describe = (p) => `${p.width} x ${p.height}, top band ${p.top.toFixed(3)} black, clear colour ${p.clear.toFixed(3)}`;

async function withoutWebGL(browser, url) {
  for (const query of ['', '?t=2.2']) {
    const page = await newPage(browser, url + query, (p) => p.evaluateOnNewDocument(() => {
      const getContext = HTMLCanvasElement.prototype.getContext;
      HTMLCanvasElement.prototype.getContext = function(kind, ...rest) {
        return /webgl/.test(kind) ? null : getContext.call(this, kind, ...rest);
      };
    }));
    await state(page, 'failed');
    await sleep(300);
    check(await boxCount(page) === 0 && await status(page) === NO_WEBGL,
          `without WebGL ${query || 'the page'} asks nothing and says "${await status(page)}"`);
    await page.close();
  }
}

// Values the still mode refuses are ignored with a warning (the intro asks as
// usual); the smallest times draw the first frame, and the cap itself a
// frame in bounded time.
async function stillEdges(browser, url) {
  for (const value of ['12.4s', 'NaN', 'inf', 'Infinity', '-1', '-0', '1e300', '600.0001', '0x10', '%2012', '', `12.4${'0'.repeat(70)}`]) {
    const page = await newPage(browser, `${url}?t=${value}`);
    await state(page, 'question');
    const shown = decodeURIComponent(value).slice(0, 40);
    check(page.warnings.some((w) => w.includes(`t=${shown}`)), `?t=${value.length > 20 ? `${value.slice(0, 12)}... (${value.length} characters)` : value} is ignored with a warning and the intro asks as usual`);
    await page.close();
  }
  for (const value of ['0', '0.00001', '1e-300', '600']) {
    const started = Date.now();
    const page = await newPage(browser, `${url}?t=${value}`);
    await state(page, 'still', 300000);
    const seconds = (Date.now() - started) / 1000;
    const still = await canvas_pixels(page, ({data}) => {
      let clear = 0;
      for (let i = 0; i < data.length; i += 4) if (data[i] <= 8 && data[i + 1] <= 8 && Math.abs(data[i + 2] - 77) <= 8) clear++;
      return clear / (320 * 240);
    }, {frame: false, width: 320, height: 240});
    check(still > 0.02 && await boxCount(page) === 0 && page.warnings.length === 0,
          `?t=${value} draws its frame and asks nothing (ready after ${seconds.toFixed(1)} s)`);
    await page.close();
  }
}

const lose = () => {
  window.__lose = document.getElementById('canvas').getContext('webgl').getExtension('WEBGL_lose_context');
  window.__lose.loseContext();
};

async function contextLoss(browser, url) {
  for (const restore of [true, false]) {
    const page = await newPage(browser, url);
    await answerNo(page);
    await sleep(500);
    await page.evaluate(lose);
    await sleep(500);
    const lost = await status(page);
    const rowLost = (await picture(page)).row;
    if (restore) {
      await page.evaluate(() => window.__lose.restoreContext());
      await sleep(700);
      const back = await picture(page);
      await sleep(300);
      const later = await picture(page);
      check(/taken its WebGL context away/.test(lost) && drawn(back) && later.digest !== back.digest && await status(page) === '',
            `a WebGL context taken away and given back: the page said "${lost}", then draws again and moves (${describe(back)}), and the words go`);
      await page.screenshot({path: path.join(workDir, 'visitor-restored.png')});
    } else {
      await sleep(2000);
      const row = (await picture(page)).row;
      check(/taken its WebGL context away/.test(await status(page)) && row !== rowLost,
            `a WebGL context never given back: the page keeps saying so and the song plays on (row ${rowLost} then ${row})`);
    }
    await page.close();
  }
  // Taken away and given back while the question is on screen (the context
  // is made then): the intro draws once answered.
  const page = await newPage(browser, url);
  await state(page, 'question');
  await page.evaluate(lose);
  await sleep(300);
  await page.evaluate(() => window.__lose.restoreContext());
  await sleep(300);
  await answerNo(page);
  await sleep(500);
  const p = await picture(page);
  check(drawn(p) && await status(page) === '', `a WebGL context taken away and given back during the question: the intro draws once answered (${describe(p)})`);
  await page.close();
}

// A context that stays suspended whatever the page asks, until the test lets
// it run: the page says so, the picture runs on, and a click starts the sound.
async function soundNeverStarts(browser, url) {
  const page = await newPage(browser, url, (p) => p.evaluateOnNewDocument(() => {
    const Real = window.AudioContext;
    window.__sound_allowed = false;
    window.AudioContext = class extends Real {
      constructor(...rest) {
        super(...rest);
        super.suspend();
      }
      resume() { return window.__sound_allowed ? super.resume() : Promise.resolve(); }
    };
  }));
  await answerNo(page);
  await sleep(1800);
  const first = await picture(page);
  await sleep(400);
  const second = await picture(page);
  const words = await status(page);
  check(/No sound yet/.test(words) && /Click/.test(words) && drawn(second) && first.digest !== second.digest && second.row === 0,
        `an AudioContext that does not start: the page says "${words}", the picture runs on`);
  await page.evaluate(() => { window.__sound_allowed = true; });
  await page.mouse.click(400, 300);
  await sleep(2500);
  const after = await picture(page);
  check(await status(page) === '' && after.row > 0, `a click then starts the sound: the words go and the caption row moves (row ${after.row})`);
  await page.close();
}

// The canvas's pixels follow its displayed size and the pixel ratio (zoom),
// with the view over all of it, as a resized Linux window; in windows taller
// than 4:3 (a phone held upright, 390 x 844 at pixel ratio 3) the 4:3 view as
// wide as the canvas is its middle, bands where they lie in 4:3 (cut to the
// middle as before, its bands would lie elsewhere). check_page.js compares
// such a view with the 4:3 frame pixel by pixel.
async function resizeAndZoom(browser, url) {
  const page = await newPage(browser, url);
  await answerNo(page);
  const sizes = [[800, 600, 1], [1000, 500, 1], [500, 700, 1], [1000, 500, 2], [640, 480, 1.5], [390, 844, 3], [300, 1000, 1]];
  const seen = [];
  for (const [width, height, scale] of sizes) {
    await page.setViewport({width, height, deviceScaleFactor: scale});
    await sleep(400);
    const p = await picture(page);
    seen.push(p);
    const wanted = [Math.round(width * scale), Math.round(height * scale)];
    check(p.width === wanted[0] && p.height === wanted[1] && drawn(p),
          `a window of ${width} x ${height} CSS pixels at pixel ratio ${scale}: the canvas has ${wanted.join(' x ')} pixels, drawn over all of them (${describe(p)})`);
    if (width === 1000 && scale === 2) await page.screenshot({path: path.join(workDir, 'visitor-wide.png')});
    if (width === 390) await page.screenshot({path: path.join(workDir, 'visitor-upright.png')});
  }
  await page.close();
}

// Opened from disk (a file: address, as after unzipping the web zip): the
// program comes inside intro.js, so the page runs with nothing fetched, its
// sound on the AudioWorklet (a data: URL module there) and the caption row
// moving (Firefox gets no sound output here: its picture moving instead).
async function fromDisk(browser, url, who = '') {
  const file = `file://${path.resolve(pageDir)}/index.html`;
  const page = await newPage(browser, file, (p) => p.evaluateOnNewDocument(() => {
    const Real = window.AudioWorkletNode;
    window.__worklets = 0;
    if (Real) window.AudioWorkletNode = class extends Real { constructor(...rest) { super(...rest); window.__worklets++; } };
  }));
  await state(page, 'question', 5000);
  await answerNo(page);
  await sleep(2500);
  const before = await picture(page);
  await sleep(300);
  const p = await picture(page);
  const worklets = await page.evaluate(() => window.__worklets);
  const moving = who ? p.digest !== before.digest : p.row > 0 && await status(page) === '';
  check(drawn(p) && moving && worklets === 1, `${who}opened from disk (${file}): it asks, runs (row ${p.row}, ${describe(p)}) and plays on the AudioWorklet (${worklets} made)`);
  await page.close();
}

// Plain http from another address (this machine's own non-loopback address
// stands in for one; skipped where it has none): no secure context, so no
// AudioWorklet and no wake lock, but the page runs and the script processor
// plays the song.
async function plainHttp(browser) {
  const address = Object.values(os.networkInterfaces()).flat().find((a) => a.family === 'IPv4' && !a.internal);
  if (!address) {
    console.log('web: (no address but the loopback one: the page over plain http from another address is not tried)');
    return;
  }
  const {server, url} = await serve(path.resolve(pageDir), address.address);
  try {
    const page = await newPage(browser, url, (p) => p.evaluateOnNewDocument(() => {
      window.__processors = 0;
      const make = AudioContext.prototype.createScriptProcessor;
      AudioContext.prototype.createScriptProcessor = function(...rest) { window.__processors++; return make.apply(this, rest); };
    }));
    await answerNo(page);
    await sleep(2500);
    const p = await picture(page);
    const seen = await page.evaluate(() => ({secure: isSecureContext, processors: window.__processors, lock: !!navigator.wakeLock}));
    check(!seen.secure && !seen.lock && seen.processors === 1 && drawn(p) && p.row > 0 && await status(page) === '',
          `over plain http from another address (${url}; no secure context, no wake lock): it runs and the script processor plays (row ${p.row})`);
    await page.close();
  } finally {
    server.close();
  }
}

async function wakeLock(browser, url) {
  const page = await newPage(browser, url, (p) => p.evaluateOnNewDocument(() => {
    const log = window.__wake = {requests: 0, held: 0};
    Object.defineProperty(Navigator.prototype, 'wakeLock', {configurable: true, get: () => ({
      request: async (kind) => {
        log.requests++;
        log.held++;
        const lock = new EventTarget();
        lock.type = kind;
        lock.release = async () => { log.held--; lock.dispatchEvent(new Event('release')); };
        return lock;
      },
    })});
  }));
  await state(page, 'question');
  const asking = await page.evaluate(() => window.__wake.held);
  await answerNo(page);
  await sleep(500);
  const running = await page.evaluate(() => window.__wake.held);
  await page.keyboard.down('Escape');
  await sleep(150);
  await page.keyboard.up('Escape');
  await state(page, 'ended');
  await sleep(200);
  const ended = await page.evaluate(() => window.__wake.held);
  check(asking === 0 && running === 1 && ended === 0, `the screen wake lock is held while it runs (${running}), not before (${asking}) or after the end (${ended})`);
  await page.close();
}

async function smallThings(browser, url) {
  const page = await newPage(browser, url);
  await state(page, 'question');
  await sleep(500);
  const icon = await page.evaluate(async () => {
    const link = document.querySelector('link[rel="icon"]');
    const response = await fetch(link.href);
    return {status: response.status, bytes: [...new Uint8Array(await response.arrayBuffer())]};
  });
  check(icon.status === 200 && Buffer.from(icon.bytes).equals(fs.readFileSync(ICON)), "the page's icon is the intro's (resources/intro.ico)");
  // What a screen reader is given: the whole tree, as the browser computes it.
  const accessible = async () => {
    const nodes = [];
    (function walk(node) { if (!node) return; nodes.push(node); (node.children || []).forEach(walk); })(
      await page.accessibility.snapshot({interestingOnly: false}));
    return nodes;
  };
  let nodes = await accessible();
  const dialog = nodes.find((n) => n.role === 'dialog');
  const live = nodes.find((n) => n.role === 'status');
  check(dialog && dialog.name === 'Dulm // Wendrago k-trimbo*' && dialog.description === 'FullScreen?' &&
        nodes.some((n) => n.role === 'button' && n.name === 'Yes') && live && live.live === 'polite',
        `the question is a dialog named by its caption and described by its text (${dialog ? `"${dialog.name}": "${dialog.description}"` : 'none'}), the status line is announced (${live ? live.live : 'none'})`);
  await answerNo(page);
  await sleep(300);
  nodes = await accessible();
  const image = nodes.find((n) => n.role === 'image' || n.role === 'img');
  check(image && /^Dulm \/\/ Wendrago k-trimbo\*: /.test(image.name), `the canvas is an image named "${image ? image.name : ''}"`);
  check(page.failedRequests.length === 0, `loading and running the page asks for nothing it does not have (${page.failedRequests.join(', ') || 'no 404s'})`);
  await page.close();

  const quiet = await browser.newPage();
  await quiet.setJavaScriptEnabled(false);
  await quiet.goto(url);
  const text = await quiet.evaluate(() => document.body.innerText);
  check(/needs JavaScript/.test(text), 'without JavaScript the page says it needs it');
  await quiet.close();
}

// Firefox: the question, the pictures of the running intro and the still
// frames (the stage compares them with capture's). Its sound stays unchecked:
// here it has no output device.
async function firefox(url) {
  const program = process.env.FIREFOX === undefined ? '/usr/bin/firefox-esr' : process.env.FIREFOX;
  if (!program) return;
  const browser = await launchFirefox(program);
  try {
    console.log(`web: Firefox ${await browser.version()}`);
    let page = await newPage(browser, url);
    await state(page, 'question');
    const boxes = await page.$$eval('.box', (all) => all.map((b) => [b.querySelector('.box-caption').textContent,
      b.querySelector('.box-text').textContent, [...b.querySelectorAll('button')].map((x) => x.textContent).join()]));
    check(boxes.length === 1 && boxes[0].join('|') === 'Dulm // Wendrago k-trimbo*|FullScreen?|Yes,No', 'Firefox: the page asks "FullScreen?" with Yes and No');
    await answerNo(page);
    const pictures = [];
    for (let i = 0; i < 8; i++) {
      pictures.push(await picture(page));
      await sleep(250);
    }
    await page.screenshot({path: path.join(workDir, 'visitor-firefox.png')});
    const digests = new Set(pictures.map((p) => p.digest));
    check(pictures.every(drawn) && digests.size >= 6 && pictures[0].width === 800,
          `Firefox: the scene runs, bands black and the clear colour in every picture (${describe(pictures[pictures.length - 1])}; ${digests.size} different of ${pictures.length})`);
    await page.close();
    await fromDisk(browser, url, 'Firefox: ');
    // Yes, then out of full screen as Firefox's Escape takes it: the intro
    // runs on in the page; Escape pressed and let go at once then ends it.
    page = await newPage(browser, url);
    await state(page, 'question');
    for (const button of await page.$$('.box button')) if ((await button.evaluate((b) => b.textContent)) === 'Yes') await button.click();
    await state(page, 'running');
    await sleep(500);
    const full = await page.evaluate(() => document.fullscreenElement === document.getElementById('screen'));
    await page.evaluate(() => document.exitFullscreen());
    await sleep(1000);
    const left = await picture(page);
    await sleep(500);
    const later = await picture(page);
    check(full && await page.evaluate(() => document.body.getAttribute('data-state')) === 'running' && left.digest !== later.digest,
          `Firefox: Yes takes the canvas full screen (${full}); leaving it keeps the intro running in the page (${describe(later)})`);
    await page.keyboard.press('Escape');
    await state(page, 'ended', 5000).catch(() => {});
    check(await page.evaluate(() => document.body.getAttribute('data-state')) === 'ended', 'Firefox: then Escape pressed and let go at once ends it');
    await page.close();
    // A window 160 px wide: the question box fits.
    page = await newPage(browser, url, (p) => p.setViewport({width: 160, height: 300}));
    await state(page, 'question');
    const fit = await page.evaluate(() => {
      const box = document.querySelector('.box').getBoundingClientRect();
      return [box.left, box.right, [...document.querySelectorAll('.box-caption, .box-text, .box button')].every((part) => part.scrollWidth <= part.clientWidth + 1)];
    });
    check(fit[0] >= 0 && fit[1] <= 160 && fit[2], `Firefox: in a window 160 px wide the question box fits (${fit[0].toFixed(0)} to ${fit[1].toFixed(0)} px)`);
    await page.close();
    for (const t of ['2.2', '12.4', '12.7']) {
      page = await newPage(browser, `${url}?t=${t}`);
      await state(page, 'still', 60000);
      const png = await page.evaluate(() => document.getElementById('canvas').toDataURL('image/png'));
      fs.writeFileSync(path.join(workDir, `still-firefox-${t}.png`), Buffer.from(png.split(',')[1], 'base64'));
      check(await boxCount(page) === 0, `Firefox: ?t=${t} draws its frame and asks nothing`);
      await page.close();
    }
    // Taller than 4:3: the stage compares its middle with capture's 4:3 frame.
    page = await newPage(browser, `${url}?t=12.4&fill`, (p) => p.setViewport({width: 320, height: 694}));
    await state(page, 'still', 60000);
    const tall = await page.evaluate(() => document.getElementById('canvas').toDataURL('image/png'));
    fs.writeFileSync(path.join(workDir, 'still-firefox-12.4-tall.png'), Buffer.from(tall.split(',')[1], 'base64'));
    await page.close();
  } finally {
    await close(browser);
  }
}

const chromium = {fromDisk, plainHttp, withoutWebGL, stillEdges, contextLoss, soundNeverStarts, resizeAndZoom, wakeLock,
                  smallThings};
run_groups({pageDir, only, what: 'visitor', chromium, firefox});
