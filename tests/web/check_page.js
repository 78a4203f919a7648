// The intro's web page in headless Chromium, as a visitor meets it: the
// question answered by clicking, the scene's pictures, the sound at the
// output of the page's audio graph against the song while the page is left
// alone, on a slow device, behind a busy main thread and in a hidden tab, the
// captions against the row at the output, Escape and leaving full screen, the
// still frames, and the page's words when something is missing.
//
// Usage: node check_page.js PAGE_DIR WORK_DIR [CHECK...]
// CHECK names the groups to run (the functions called below; default all).
// WORK_DIR holds stamps.txt (row_stamps' rows, one per output block) and
// song.wav (xmtool render's, longer than the intro runs here: some 40 s in
// real time) and gets sound-played.raw (what the graph put out from the
// song's first frame to the end, 16-bit stereo), still-T.png (the still
// frames) and the screenshots.
'use strict';
const fs = require('fs');
const path = require('path');
const {serve, launch, close, state} = require('./browser.js');
const sound = require('./output_sound.js');
const {canvas_pixels} = require('./checks.js');

const [pageDir, workDir, ...only] = process.argv.slice(2);
const RATE = 44100, BLOCK_FRAMES = 884;
// The pictures are taken while the page is left alone, for IDLE_SECONDS;
// then each condition runs for CONDITION_SECONDS (longer than the 2 s queue).
const IDLE_SECONDS = 12, CONDITION_SECONDS = 7;
const CONDITIONS = ['throttled4', 'busy100of300', 'hidden'];
const QUESTION = {text: 'FullScreen?', caption: 'Dulm // Wendrago k-trimbo*'};
const FALLBACK = 'El modo de resoulucion pedido en FullScreen no es soportado\npor tu placa de video. Usar modo ventana?';
// The words of each pattern row, as the caption table has them.
const CAPTION_ROWS = [
  [['rk27'], [0, 3, 8, 11, 15, 16, 19, 24, 27, 32, 35, 39, 40, 43, 48, 51, 56, 59, 61, 62]],
  [['p0x', 'test'], [1, 2, 5, 7]],
  [['bEEr!'], [4, 6, 9, 10]],
  [['slEep'], [12, 14, 18, 20]],
];

let failures = 0;
function check(ok, what) {
  console.log(`web: ${ok ? 'ok  ' : 'FAIL'} ${what}`);
  if (!ok) failures++;
}
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function glyphsOfRow(row) {
  for (const [words, rows] of CAPTION_ROWS) if (rows.includes(row)) return words.join('').length;
  return 0;
}

// In the animation frame right after the page's own: the canvas's pixels as
// drawn and the row the page reports.
function sample(page) {
  return canvas_pixels(page, ({data, width, canvas}) => {
    const scale = width / 320;
    const pixel = (x, y) => {
      const at = (Math.floor(y * scale) * width + Math.floor(x * scale)) * 4;
      return [data[at], data[at + 1], data[at + 2]];
    };
    const share = (x0, y0, x1, y1, test) => {
      let hits = 0, count = 0;
      for (let y = y0; y < y1; y++) for (let x = x0; x < x1; x++, count++) if (test(pixel(x, y))) hits++;
      return hits / count;
    };
    const black = (p) => Math.max(...p) <= 16;
    // The words add white to what is behind them; of the rest only the grid
    // adds grey there, at most 178 a channel (more over the box's faces, up
    // to about 230), so only a glyph's dots reach 235 in every channel.
    let captionRight = -1;
    for (let y = 38; y < 70; y++) for (let x = 165; x < 300; x++) if (Math.min(...pixel(x, y)) >= 235) captionRight = Math.max(captionRight, x);
    return {
      row: Module._intro_heard_row(),
      width: canvas.width, height: canvas.height,
      topBlack: share(0, 0, 320, 30, black),
      bottomBlack: share(0, 205, 320, 238, black),
      bottomEdgeBlack: share(0, 238, 320, 240, black),
      clear: share(0, 34, 320, 200, (p) => p[0] <= 8 && p[1] <= 8 && Math.abs(p[2] - 77) <= 8),
      captionRight,
    };
  });
}

// Glyphs whose last column the caption's rightmost white pixel lies nearest:
// glyph k's columns start 10 (k + 1) units right of the centre at depth
// -185, 1.566 pixels a unit in the 240-pixel view.
function glyphsSeen(captionRight) {
  if (captionRight < 0) return 0;
  let best = 0, distance = Infinity;
  for (const glyphs of [4, 5, 7]) {
    const right = 160 + 1.566 * (10 * glyphs + 7);
    if (Math.abs(right - captionRight) < distance) {
      distance = Math.abs(right - captionRight);
      best = glyphs;
    }
  }
  return best;
}

async function boxTexts(page) {
  return page.$$eval('.box', (boxes) => boxes.map((box) => ({
    caption: box.querySelector('.box-caption').textContent,
    text: box.querySelector('.box-text').textContent,
    buttons: [...box.querySelectorAll('button')].map((b) => b.textContent),
  })));
}

async function answer(page, label) {
  const buttons = await page.$$('.box button');
  for (const button of buttons) {
    if ((await button.evaluate((b) => b.textContent)) === label) return button.click();
  }
  throw new Error(`no "${label}" button`);
}

// wait false: the page's load is not waited for (a script that never arrives
// holds it back).
async function newPage(browser, url, before, wait = true) {
  const page = await browser.newPage();
  page.warnings = [];
  page.on('console', (message) => { if (/^warn/.test(message.type())) page.warnings.push(message.text()); });
  page.on('pageerror', (error) => {
    if (page.expectErrors) return;
    console.log(`web: page error: ${error.message}`);
    failures++;
  });
  if (before) await before(page);
  const loaded = page.goto(url);
  if (wait) await loaded;
  else loaded.catch(() => {});
  return page;
}

// Escape pressed and let go at once, as an on-screen or scripted keyboard
// does: the page holds a key's going up until the loop has seen it down.
async function escape(page) {
  await page.keyboard.press('Escape');
}

async function theIntro(browser, url, stamps, song) {
  // A window of 320 x 240: the canvas has the window's pixels, and the
  // caption's glyphs are told apart in pixels of that size.
  const page = await newPage(browser, url, async (p) => {
    await p.setViewport({width: 320, height: 240});
    await p.evaluateOnNewDocument(sound.recorderHook, sound.RECORDER);
  });
  await state(page, 'question');
  const boxes = await boxTexts(page);
  check(boxes.length === 1 && boxes[0].text === QUESTION.text && boxes[0].caption === QUESTION.caption &&
        boxes[0].buttons.join() === 'Yes,No', `the page asks "${QUESTION.text}" with Yes and No`);
  await page.screenshot({path: path.join(workDir, 'page-question.png')});
  await answer(page, 'No');
  await state(page, 'running');
  const samples = [];
  const from = await sound.contextFrame(page);
  const until = Date.now() + IDLE_SECONDS * 1000;
  while (Date.now() < until) {
    samples.push(await sample(page));
    if (samples.length === 40) await page.screenshot({path: path.join(workDir, 'page-running.png')});
    await sleep(137);
  }
  const spans = [{name: 'idle', from, to: await sound.contextFrame(page)}];
  spans.push(...await sound.runConditions(page, CONDITIONS, CONDITION_SECONDS));
  const first = samples[0];
  check(first.width === 320 && first.height === 240, `the canvas has its displayed size in pixels, ${first.width} x ${first.height} at pixel ratio 1`);
  check(samples.every((s) => s.topBlack >= 0.99), `the top band is black in every picture (least ${Math.min(...samples.map((s) => s.topBlack)).toFixed(3)})`);
  // The scroller's rows lie inside the bottom band; the bar covers them but
  // where the wire sphere, nearer than the bar, lets them through. Below
  // them only the soft rims of their lowest dots may reach.
  check(samples.every((s) => s.bottomBlack >= 0.6 && s.bottomEdgeBlack >= 0.97),
        `the bottom band is black but for scroller dots that show through the wire (least ${Math.min(...samples.map((s) => s.bottomBlack)).toFixed(3)}; below the scroller ${Math.min(...samples.map((s) => s.bottomEdgeBlack)).toFixed(3)})`);
  check(samples.every((s) => s.clear >= 0.02), `the dark blue clear colour shows in every picture (least ${Math.min(...samples.map((s) => s.clear)).toFixed(3)})`);
  const withCaption = samples.filter((s) => s.captionRight >= 0).length;
  check(withCaption > 0 && withCaption < samples.length, `the captions flash: words in ${withCaption} of ${samples.length} pictures`);
  // Every picture shows the words of the row the page reports.
  const wrongWords = samples.filter((s) => glyphsSeen(s.captionRight) !== glyphsOfRow(s.row));
  check(wrongWords.length === 0, `each picture's caption is the caption-table entry of its row (${samples.length} pictures${wrongWords.length ? `; first wrong: row ${wrongWords[0].row}, rightmost white column ${wrongWords[0].captionRight}` : ''})`);

  const escapeAt = await sound.contextFrame(page);
  await escape(page);
  await state(page, 'ended', 5000).catch(() => {});
  const ended = await page.evaluate(() => [document.body.getAttribute('data-state'), document.getElementById('status').textContent]);
  check(ended[0] === 'ended' && ended[1] === 'The intro has ended.', `Escape ends it and the page says so ("${ended[1]}")`);
  await sleep(500);
  const recording = sound.decodeRecording(await page.evaluate(sound.takeRecording));
  const output = await page.evaluate(() => ({frames: window.__intro_output.frames, latency: window.__intro_output.firstSoundAt - window.__intro_output.clickAt}));
  await page.close();

  // The output from the song's first frame: in the song's order throughout,
  // quantum by quantum; sound_compare (the stage) then holds it against the
  // song sample by sample.
  const followed = sound.followSong(recording, song);
  let songEnd = followed.song.length;
  while (songEnd > 0 && Number.isNaN(followed.song[songEnd - 1])) songEnd--;
  songEnd *= sound.QUANTUM;
  check(followed.start >= 0 && songEnd + recording.first >= spans[spans.length - 1].to,
        `the graph put out the song from its first frame to Escape (${((songEnd - followed.start) / RATE).toFixed(2)} s)`);
  if (followed.start >= 0) {
    fs.writeFileSync(path.join(workDir, 'sound-played.raw'), recording.pcm.subarray(2 * followed.start, 2 * songEnd));
  }
  const glitches = followed.glitches.filter((at) => at < songEnd);
  for (const span of spans) {
    const count = sound.glitchesIn(recording, followed, span);
    const seen = span.seen ? `, the page ${span.seen}` : '';
    check(count === 0 && (span.name !== 'hidden' || span.seen === 'hidden'), `${span.name} (${((span.to - span.from) / RATE).toFixed(1)} s${seen}): the output follows the song without a glitch${count ? ` (${count} glitches)` : ''}`);
  }
  check(glitches.length === 0 && recording.gaps === 0, `the output follows the song without a glitch from start to end${glitches.length ? ` (${glitches.length}, the first ${(glitches[0] / RATE).toFixed(2)} s into the recording)` : ''}${recording.gaps ? ` (the browser rendered nothing for ${recording.gaps} frames)` : ''}`);
  // Escape is let go at once; the loop ends at its next pass. Then the device stops
  // with nothing of the queue left to play (the recording goes on until the
  // page suspends its context, some 300 ms later here). The context's time,
  // as the main thread reads it, moves in steps of a few quanta.
  const stopped = (songEnd + recording.first - escapeAt) / RATE * 1000;
  const after = recording.pcm.subarray(2 * songEnd);
  check(stopped >= -30 && stopped <= 300 && after.length >= 2 * 0.1 * RATE && after.every((v) => v === 0),
        `Escape stops the sound at once (${stopped.toFixed(0)} ms after the key went down), then ${(after.length / 2 / RATE * 1000).toFixed(0)} ms of silence`);
  console.log(`web: the first sound reached the graph's output ${output.latency.toFixed(1)} ms after the click (a figure, not a check)`);
  console.log(`web: ${recording.stale} render quanta reached the recorder with a currentFrame behind the quantum before, taken as following it (a figure, not a check)`);

  // Each frame's caption row is the row at the output when it is shown,
  // within a block (but for one frame in a hundred, which the machine's load
  // may delay past the moment both sides take for it), and so is the lead
  // on the sound on average; its figures are printed.
  for (const span of spans) {
    const c = sound.captionFigures(recording, followed, output.frames, stamps, span, RATE, BLOCK_FRAMES);
    const figure = `median lead ${c.median.toFixed(1)} ms, 10th-90th percentile ${c.low.toFixed(1)} to ${c.high.toFixed(1)} ms over ${c.changes} row changes`;
    if (span.name === 'idle') {
      check(c.frames > 100 && c.far <= c.frames / 100 && Math.abs(c.median) <= 1000 * BLOCK_FRAMES / RATE,
            `idle: each frame's caption row is the row at the output when shown, within a block (${c.far} of ${c.frames} frames off; ${figure})`);
    } else if (c.changes > 0) {
      console.log(`web: ${span.name}: captions ${figure}; ${c.far} of ${c.frames} frames more than a block off (figures, not checks)`);
    }
  }
}

async function fullScreen(browser, url) {
  let page = await newPage(browser, url);
  await state(page, 'question');
  await answer(page, 'Yes');
  await page.waitForFunction(() => document.body.getAttribute('data-state') === 'running' ||
                             document.querySelector('.box'), {polling: 50, timeout: 10000});
  check(await page.evaluate(() => document.fullscreenElement === document.getElementById('screen')),
        'Yes takes the canvas full screen');
  await sleep(500);
  // As the browser's own key does: the page is taken out of full screen; the
  // intro runs on in the page, the canvas back to the window's size, until
  // Escape in the page ends it. The ended page offers to play again.
  await page.evaluate(() => document.exitFullscreen());
  await sleep(1000);
  const left = await sample(page);
  await sleep(1500);
  const later = await sample(page);
  const size = await page.evaluate(() => [innerWidth, innerHeight]);
  check(await page.evaluate(() => document.body.getAttribute('data-state')) === 'running' && !await page.evaluate(() => document.fullscreenElement) &&
        later.row !== left.row && later.width === size[0] && later.height === size[1] && later.topBlack >= 0.99,
        `leaving full screen keeps the intro running in the page (rows ${left.row} then ${later.row}, the canvas ${later.width} x ${later.height})`);
  await escape(page);
  await state(page, 'ended', 5000).catch(() => {});
  const again = await page.evaluate(() => {
    const button = document.getElementById('again');
    return [document.body.getAttribute('data-state'), button.offsetWidth > 0 ? button.textContent : ''];
  });
  check(again[0] === 'ended' && again[1] === 'Play again', `then Escape in the page ends it, and the ended page offers "${again[1]}"`);
  await page.click('#again');
  await state(page, 'question', 10000).catch(() => {});
  check(await page.evaluate(() => document.body.getAttribute('data-state')) === 'question', 'Play again asks "FullScreen?" again');
  await page.close();

  // A browser that refuses full screen gets the desktop's fallback question:
  // Yes runs in the page, No gets the closing box.
  for (const choice of ['Yes', 'No']) {
    page = await newPage(browser, url, (p) => p.evaluateOnNewDocument(() => {
      Element.prototype.requestFullscreen = () => Promise.reject(new Error('refused'));
    }));
    await state(page, 'question');
    await answer(page, 'Yes');
    await page.waitForSelector('.box');
    const fallback = await boxTexts(page);
    check(fallback.length === 1 && fallback[0].text === FALLBACK && fallback[0].caption === 'Dulm' &&
          fallback[0].buttons.join() === 'Yes,No', `full screen refused: the fallback question, answered ${choice}`);
    await answer(page, choice);
    if (choice === 'Yes') {
      await state(page, 'running');
    } else {
      await page.waitForSelector('.box');
      const closing = await boxTexts(page);
      check(closing.length === 1 && closing[0].caption === 'ERROR' && closing[0].text === 'El programa se cerrara.',
            '"El programa se cerrara." after No');
      await answer(page, 'OK');
      await state(page, 'ended');
    }
    await page.close();
  }
}

// Escape pressed and let go at once ends the intro every time, at any moment
// of the frame loop; Tab never leaves the question box; the box fits a window
// 160 px wide, its caption, text and buttons whole inside it.
async function keysAndBox(browser, url) {
  let ended = 0;
  for (let i = 0; i < 5; i++) {
    const page = await newPage(browser, url);
    await state(page, 'question');
    await answer(page, 'No');
    await state(page, 'running');
    await sleep(300 + 37 * i);
    await escape(page);
    await state(page, 'ended', 3000).catch(() => {});
    if (await page.evaluate(() => document.body.getAttribute('data-state')) === 'ended') ended++;
    await page.close();
  }
  check(ended === 5, `Escape pressed and let go at once ends the intro (${ended} of 5)`);

  const page = await newPage(browser, url, (p) => p.setViewport({width: 160, height: 300}));
  await state(page, 'question');
  const inside = [];
  for (const key of ['Tab', 'Tab', 'Tab', 'Shift+Tab', 'Shift+Tab', 'Shift+Tab']) {
    if (key === 'Shift+Tab') {
      await page.keyboard.down('Shift');
      await page.keyboard.press('Tab');
      await page.keyboard.up('Shift');
    } else {
      await page.keyboard.press('Tab');
    }
    inside.push(await page.evaluate(() => document.activeElement.closest('.box') !== null && document.activeElement.textContent));
  }
  check(inside.every((label) => label), `Tab and Shift+Tab stay inside the question box (${inside.join(', ')})`);
  const fit = await page.evaluate(() => {
    const box = document.querySelector('.box').getBoundingClientRect();
    const parts = [...document.querySelectorAll('.box-caption, .box-text, .box button')];
    const whole = parts.every((part) => {
      const r = part.getBoundingClientRect();
      return r.left >= box.left - 0.5 && r.right <= box.right + 0.5 && part.scrollWidth <= part.clientWidth + 1;
    });
    return {left: box.left, right: box.right, whole};
  });
  check(fit.left >= 0 && fit.right <= 160 && fit.whole,
        `in a window 160 px wide the question box fits (${fit.left.toFixed(0)} to ${fit.right.toFixed(0)} px), its caption, text and buttons whole`);
  await page.screenshot({path: path.join(workDir, 'page-narrow.png')});
  await page.close();
}

async function stillFrames(browser, url) {
  for (const t of ['2.2', '12.4', '12.7']) {
    const page = await newPage(browser, `${url}?t=${t}`);
    await state(page, 'still');
    const png = await page.evaluate(() => document.getElementById('canvas').toDataURL('image/png'));
    fs.writeFileSync(path.join(workDir, `still-${t}.png`), Buffer.from(png.split(',')[1], 'base64'));
    check((await boxTexts(page)).length === 0, `?t=${t} draws its frame and asks nothing`);
    await page.close();
  }
  // At a pixel ratio of 2 the canvas has twice the pixels, and points and
  // lines twice the size, as capture --scale 2 draws them.
  const sharp = await launch({scale: 2});
  const double = await newPage(sharp, `${url}?t=2.2`);
  await state(double, 'still');
  const png = await double.evaluate(() => document.getElementById('canvas').toDataURL('image/png'));
  fs.writeFileSync(path.join(workDir, 'still-2.2-x2.png'), Buffer.from(png.split(',')[1], 'base64'));
  check(await double.evaluate(() => document.getElementById('canvas').width === 640), '?t=2.2 at pixel ratio 2 draws 640 x 480');
  await close(sharp);
  // A window taller than 4:3 (320 x 694) keeps the 4:3 view's width: the
  // still frame with the window's size (&fill) has the 320 x 240 one in its
  // middle rows, captions whole (the stage compares that middle with
  // capture's frame).
  const tall = await newPage(browser, `${url}?t=12.4&fill`, (p) => p.setViewport({width: 320, height: 694}));
  await state(tall, 'still');
  const tallPng = await tall.evaluate(() => document.getElementById('canvas').toDataURL('image/png'));
  fs.writeFileSync(path.join(workDir, 'still-12.4-tall.png'), Buffer.from(tallPng.split(',')[1], 'base64'));
  check(await tall.evaluate(() => document.getElementById('canvas').height === 694), '?t=12.4&fill in a 320 x 694 window draws 320 x 694');
  await tall.close();

  const page = await newPage(browser, `${url}?t=12.4s`);
  await state(page, 'question');
  check(page.warnings.some((w) => w.includes('t=12.4s')), '?t=12.4s is ignored with a warning, and the intro asks as usual');
  await page.close();
}

async function missing(browser, url, stamps, song) {
  // Without WebGL: tests/web/check_visitor.js (the page says so before it asks).
  let page = await newPage(browser, url, (p) => p.evaluateOnNewDocument(() => {
    delete window.AudioContext;
    delete window.webkitAudioContext;
  }));
  await state(page, 'question');
  await answer(page, 'No');
  await state(page, 'running');
  await sleep(500);
  const silent = await sample(page);
  check(/No sound/.test(await page.$eval('#status', (s) => s.textContent)) && silent.topBlack >= 0.99 && silent.clear >= 0.02,
        'without Web Audio the picture runs and the page says there is no sound');
  await page.close();

  // A page that is no secure context has no AudioWorklet: the script
  // processor plays the song (its output is not glitch-free; only its start
  // and length are held).
  page = await newPage(browser, url, async (p) => {
    await p.evaluateOnNewDocument(sound.recorderHook, sound.RECORDER);
    await p.evaluateOnNewDocument(() => { delete window.AudioWorkletNode; });
  });
  await state(page, 'question');
  await answer(page, 'No');
  await state(page, 'running');
  await sleep(3000);
  const recording = sound.decodeRecording(await page.evaluate(sound.takeRecording));
  await page.close();
  const followed = sound.followSong(recording, song);
  const played = followed.song.filter((frame) => !Number.isNaN(frame)).length * sound.QUANTUM / RATE;
  check(played >= 2, `without AudioWorklet the script processor plays the song (${played.toFixed(2)} s of it at the output)`);

  // The program is carried inside intro.js (nothing else is fetched): a
  // script that is missing or cut off, a program that is damaged, and one that
  // never finishes arriving are each said in words.
  const cases = [
    ['missing', (request) => request.respond({status: 404, body: ''}), /intro\.js is missing/, 5000],
    ['unreachable', (request) => request.abort(), /intro\.js is missing/, 5000],
    ['damaged', (request) => request.respond({status: 200, contentType: 'text/javascript',
      body: fs.readFileSync(path.join(pageDir, 'intro.js'), 'utf8').replace(/^var intro_wasm="..../, 'var intro_wasm="AAAA')}),
     /could not start/, 5000],
    ['never complete', () => {}, /has not started after 10 seconds/, 15000],
  ];
  for (const [how, answerScript, words, timeout] of cases) {
    page = await newPage(browser, url, async (p) => {
      p.expectErrors = true;
      await p.setRequestInterception(true);
      p.on('request', (request) => {
        if (!request.url().endsWith('/intro.js')) request.continue();
        else answerScript(request);
      });
    }, false);
    await state(page, 'failed', timeout).catch(() => {});
    const text = await page.$eval('#status', (s) => s.textContent);
    check(words.test(text), `a page whose intro.js is ${how} says so in words ("${text}")`);
    await page.close();
  }
}

(async () => {
  const stamps = fs.readFileSync(path.join(workDir, 'stamps.txt'), 'utf8').trim().split('\n').map(Number);
  const song = sound.readWav(path.join(workDir, 'song.wav'));
  const {server, url} = await serve(path.resolve(pageDir));
  const browser = await launch();
  try {
    const groups = {theIntro, fullScreen, keysAndBox, stillFrames, missing};
    for (const [name, run] of Object.entries(groups)) {
      if (only.length === 0 || only.includes(name)) {
        const begun = Date.now();
        await run(browser, url, stamps, song);
        console.log(`web: ${name} took ${((Date.now() - begun) / 1000).toFixed(1)} s`);
      }
    }
  } finally {
    await close(browser);
    server.close();
  }
  console.log(failures ? `web: ${failures} checks FAILED` : 'web: every page check passed');
  process.exit(failures ? 1 : 0);
})().catch((error) => {
  console.error(`web: FAIL ${error.stack || error}`);
  process.exit(1);
});
