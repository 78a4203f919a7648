// The intro's web page on a phone, and on an ordinary visit, in headless
// Chromium without the autoplay flag: a touch screen of 390 x 844 CSS px at
// pixel ratio 3 with no keyboard, where the question is answered by a tap,
// a tap on the picture shows the end control, which ends it, and Play again
// (with the focus) asks again, in the page and full screen; the targets a finger needs (44 x 44 CSS px)
// and a window of 320 x 80; the end control by keyboard and as a screen
// reader is given it; a back/forward round trip (the page kept in the
// browser's cache) and the page frozen a while, with the scene's clock and
// the caption row still in step after;
// and the console of each visit, which must stay quiet. Then an ordinary
// visit in Firefox (headful, so run under a display such as Xvfb): the end
// control by click, the focus on Play again, the round trip where Firefox
// keeps the page, and its console.
//
// Usage: node check_phone.js PAGE_DIR WORK_DIR [CHECK...]
// CHECK names the groups to run (the functions below; default all).
// WORK_DIR holds stamps.txt (row_stamps' rows, one per output block) and gets
// phone-*.png screenshots.
// FIREFOX names Firefox's program (default /usr/bin/firefox-esr; "" skips it).
'use strict';
const fs = require('fs');
const path = require('path');
const {launchFirefox, close, state} = require('./browser.js');
const {check, sleep, run_groups} = require('./checks.js');

const [pageDir, workDir, ...only] = process.argv.slice(2);
const RATE = 44100, BLOCK_FRAMES = 884;
const PHONE = {width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
const TARGET = 44;  // CSS px a side, what touch guidelines ask (WCAG 2.5.5)
const ELSEWHERE = 'data:text/html,<title>elsewhere</title><p>elsewhere';

const attribute = (page) => page.evaluate(() => document.body.getAttribute('data-state'));
const row = (page) => page.evaluate(() => Module._intro_heard_row());

// A page whose console (what the page logs, and what the browser itself says
// of it: the autoplay policy, a failed request, an error) is kept in
// page.noise, warnings and errors only.
async function newPage(browser, options = {}) {
  const page = await browser.newPage();
  page.noise = [];
  page.on('console', (message) => { if (/^(warn|error)/.test(message.type())) page.noise.push(`${message.type()}: ${message.text()}`); });
  page.on('pageerror', (error) => page.noise.push(`page error: ${error.message}`));
  if (options.chromium) {
    const client = await page.target().createCDPSession();
    await client.send('Log.enable');
    page.client = client;
    client.on('Log.entryAdded', ({entry}) => {
      if (/warning|error/.test(entry.level)) page.noise.push(`${entry.level} (${entry.source}): ${entry.text}`);
    });
  }
  if (options.viewport) await page.emulate({viewport: options.viewport, userAgent: await browser.userAgent()});
  return page;
}

// A page whose rAF loop logs [clock, row] in every frame while it runs (the
// page's clock, in s, which the scene's time follows, and the caption row).
const LOG_FRAMES = () => {
  window.__frames = [];
  window.__shows = [];
  addEventListener('pageshow', (event) => window.__shows.push(event.persisted));
  const log = () => {
    if (document.body && document.body.getAttribute('data-state') === 'running')
      window.__frames.push([Module._intro_clock_seconds(), Module._intro_heard_row()]);
    requestAnimationFrame(log);
  };
  requestAnimationFrame(log);
};

// The box of an element in CSS px, and whether it is shown (not hidden, seen).
const place = (page, selector) => page.$eval(selector, (e) => {
  const r = e.getBoundingClientRect(), style = getComputedStyle(e);
  return {left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height,
          seen: style.display !== 'none' && Number(style.opacity) > 0.5 && style.pointerEvents !== 'none'};
});
const fits = (p, width, height) => p.left >= 0 && p.top >= 0 && p.right <= width + 0.5 && p.bottom <= height + 0.5;
const size = (p) => `${p.width.toFixed(0)} x ${p.height.toFixed(0)}`;

async function tapButton(page, label) {
  for (const button of await page.$$('.box button')) if ((await button.evaluate((b) => b.textContent)) === label) return button.tap();
  throw new Error(`no button "${label}"`);
}

// The page on the phone, the question answered by a tap on `label`, running.
async function phoneRunning(browser, url, label) {
  const page = await newPage(browser, {chromium: true, viewport: PHONE});
  await page.goto(url);
  await state(page, 'question');
  await tapButton(page, label);
  await state(page, 'running');
  return page;
}

// The touch path: tap No, rows move; the picture clean until a tap shows the
// end control, which goes by itself a few seconds later; a tap on the
// picture and one on the control end it; Play again, focused, asks again by
// a tap. The targets at least 44 x 44 CSS px all the way.
async function touch(browser, url) {
  const page = await newPage(browser, {chromium: true, viewport: PHONE});
  await page.goto(url);
  await state(page, 'question');
  const yes = await place(page, '.box button:first-child'), no = await place(page, '.box button:last-child');
  check(yes.width >= TARGET && yes.height >= TARGET && no.width >= TARGET && no.height >= TARGET,
        `phone: the question's Yes and No are ${size(yes)} and ${size(no)} CSS px (at least ${TARGET} x ${TARGET})`);
  await page.screenshot({path: path.join(workDir, 'phone-question.png')});
  await tapButton(page, 'No');
  await state(page, 'running');
  await sleep(2000);
  const rows = [await row(page)];
  await sleep(500);
  rows.push(await row(page));
  const clean = await place(page, '#end');
  check(rows[0] > 0 && rows[1] !== rows[0] && !clean.seen,
        `phone: a tap on No runs it, the caption rows move (${rows.join(' then ')}) and the picture is clean (no control shown)`);
  await page.touchscreen.tap(195, 600);
  await sleep(200);
  const shown = await place(page, '#end');
  await page.screenshot({path: path.join(workDir, 'phone-end-control.png')});
  check(shown.seen && shown.width >= TARGET && shown.height >= TARGET && fits(shown, PHONE.width, PHONE.height),
        `phone: a tap on the picture shows the end control, ${size(shown)} CSS px at ${shown.left.toFixed(0)}, ${shown.top.toFixed(0)}`);
  await sleep(4500);
  const later = await place(page, '#end');
  check(!later.seen && await attribute(page) === 'running', 'phone: left alone, the control goes again a few seconds later and the intro runs on');
  await page.touchscreen.tap(195, 600);
  await sleep(200);
  const at = await place(page, '#end');
  await page.touchscreen.tap((at.left + at.right) / 2, (at.top + at.bottom) / 2);
  await state(page, 'ended', 5000).catch(() => {});
  const ended = await page.evaluate(() => [document.body.getAttribute('data-state'), document.getElementById('status').textContent,
                                             document.activeElement && document.activeElement.id]);
  const rowEnded = await row(page);
  await sleep(500);
  const again = await place(page, '#again');
  check(ended[0] === 'ended' && rowEnded === await row(page) && ended[2] === 'again',
        `phone: a tap on it ends the intro as Escape does (the song stops at row ${rowEnded}, the page says "${ended[1]}") and Play again has the focus (${ended[2]})`);
  check(again.seen && again.width >= TARGET && again.height >= TARGET && fits(again, PHONE.width, PHONE.height),
        `phone: Play again is ${size(again)} CSS px`);
  await page.screenshot({path: path.join(workDir, 'phone-ended.png')});
  await page.tap('#again');
  await state(page, 'question', 10000).catch(() => {});
  check(await attribute(page) === 'question', 'phone: a tap on Play again asks "FullScreen?" again');
  check(page.noise.length === 0, `phone: the console stays quiet all the way (${page.noise.join('; ') || 'nothing logged'})`);
  await page.close();
}

// Yes on the phone: the picture full screen, End shown there by a tap and
// ending it there too, out of full screen.
async function touchFullScreen(browser, url) {
  const page = await phoneRunning(browser, url, 'Yes');
  await sleep(1000);
  const full = await page.evaluate(() => document.fullscreenElement && document.fullscreenElement.id);
  await page.touchscreen.tap(195, 600);
  await sleep(200);
  const shown = await place(page, '#end');
  await page.screenshot({path: path.join(workDir, 'phone-full-screen-end.png')});
  await page.touchscreen.tap((shown.left + shown.right) / 2, (shown.top + shown.bottom) / 2);
  await state(page, 'ended', 5000).catch(() => {});
  const after = await page.evaluate(() => [document.body.getAttribute('data-state'), !!document.fullscreenElement]);
  check(full === 'screen' && shown.seen && after[0] === 'ended' && !after[1],
        `phone: after Yes (full screen: ${full || 'none'}) a tap shows End there (${size(shown)}), and a tap on it ends the intro and leaves full screen`);
  check(page.noise.length === 0, `phone, full screen: the console stays quiet (${page.noise.join('; ') || 'nothing logged'})`);
  await page.close();
}

// A window of 320 x 80 on a touch screen: the question scrolls in its box so
// that its buttons can be reached and tapped; the ended page's words and
// Play again are both inside the window.
async function low(browser, url) {
  const viewport = {width: 320, height: 80, deviceScaleFactor: 3, isMobile: true, hasTouch: true};
  const page = await newPage(browser, {viewport});
  await page.goto(url);
  await state(page, 'question');
  const box = await place(page, '.box');
  await page.$eval('.box button:last-child', (b) => b.scrollIntoView({block: 'nearest'}));
  const no = await place(page, '.box button:last-child');
  await page.screenshot({path: path.join(workDir, 'phone-low-question.png')});
  check(fits(box, viewport.width, viewport.height) && fits(no, viewport.width, viewport.height) && no.height >= TARGET,
        `320 x 80: the question's box stays inside the window (${size(box)}) and scrolls to its buttons (No at ${no.top.toFixed(0)} to ${no.bottom.toFixed(0)} px)`);
  await tapButton(page, 'No');
  await state(page, 'running', 5000).catch(() => {});
  check(await attribute(page) === 'running', '320 x 80: a tap on No runs it');
  await sleep(500);
  await page.touchscreen.tap(100, 40);
  await sleep(200);
  const end = await place(page, '#end');
  check(end.seen && fits(end, viewport.width, viewport.height), `320 x 80: the end control is inside the window (${size(end)})`);
  await page.touchscreen.tap((end.left + end.right) / 2, (end.top + end.bottom) / 2);
  await state(page, 'ended', 5000).catch(() => {});
  const words = await place(page, '#status'), again = await place(page, '#again');
  await page.screenshot({path: path.join(workDir, 'phone-low-ended.png')});
  check(fits(words, viewport.width, viewport.height) && fits(again, viewport.width, viewport.height) &&
        (words.bottom <= again.top || again.bottom <= words.top),
        `320 x 80: the ended page's words and Play again (${size(again)}) are inside the window, apart`);
  await page.close();
}

// Without touch, by keyboard: Tab reaches the end control, which shows while
// it has the focus; Enter on it ends the intro; a screen reader is given a
// button named "End the intro" while the intro runs.
async function keyboard(browser, url) {
  const page = await newPage(browser, {chromium: true});
  await page.goto(url);
  await state(page, 'question');
  for (const button of await page.$$('.box button')) if ((await button.evaluate((b) => b.textContent)) === 'No') await button.click();
  await state(page, 'running');
  await sleep(300);
  const nodes = [];
  (function walk(node) { if (!node) return; nodes.push(node); (node.children || []).forEach(walk); })(
    await page.accessibility.snapshot({interestingOnly: false}));
  check(nodes.some((n) => n.role === 'button' && n.name === 'End the intro'), 'the running page gives a screen reader a button named "End the intro"');
  await page.keyboard.press('Tab');
  const focused = await page.evaluate(() => document.activeElement.id);
  const shown = await place(page, '#end');
  check(focused === 'end' && shown.seen, `Tab takes the focus to the end control and shows it (${focused || 'nothing'} focused)`);
  await page.keyboard.press('Enter');
  await state(page, 'ended', 5000).catch(() => {});
  check(await attribute(page) === 'ended' && await page.evaluate(() => document.activeElement.id) === 'again',
        'Enter on it ends the intro, and Play again has the focus');
  check(page.noise.length === 0, `by keyboard: the console stays quiet (${page.noise.join('; ') || 'nothing logged'})`);
  await page.close();
}

// Where the song's row changes between two logged frames, the song had
// reached the block where the stamps change so: the page's clock less that
// block's time, for each change (the blocks found in order from the start).
function offsets(frames, stamps) {
  const found = [];
  let block = 0;
  for (let i = 1; i < frames.length; i++) {
    const [a, b] = [frames[i - 1][1], frames[i][1]];
    if (a === b || frames[i][0] - frames[i - 1][0] > 0.04) continue;  // a change between frames far apart says little
    let k = block + 1;
    while (k < Math.min(stamps.length, block + 400) && !(stamps[k - 1] === a && stamps[k] === b)) k++;
    if (k >= Math.min(stamps.length, block + 400)) continue;
    block = k;
    found.push({clock: frames[i][0], offset: (frames[i - 1][0] + frames[i][0]) / 2 - k * BLOCK_FRAMES / RATE});
  }
  return found;
}

// Away to another page and back: the browser restores the page from its
// back/forward cache (its sound stopped meanwhile), and the scene's clock
// goes on with the song: the caption row against the clock as before.
// On an ordinary visit, with nothing paused, the page's clock is the
// browser's own.
async function roundTrip(browser, url, who = 'phone') {
  const stamps = fs.readFileSync(path.join(workDir, 'stamps.txt'), 'utf8').trim().split('\n').map(Number);
  const page = await newPage(browser, {chromium: who === 'phone', viewport: who === 'phone' ? PHONE : null});
  await page.evaluateOnNewDocument(LOG_FRAMES);
  await page.goto(url);
  await state(page, 'question');
  for (const button of await page.$$('.box button')) if ((await button.evaluate((b) => b.textContent)) === 'No') await button.click();
  await state(page, 'running');
  await sleep(6000);
  const drift = await page.evaluate(() => Module._intro_clock_seconds() * 1000 - performance.now());
  check(Math.abs(drift) < 1, `${who}: with nothing paused the page's clock is the browser's (${drift.toFixed(3)} ms apart)`);
  const left = await page.evaluate(() => window.__frames.length);
  const awayStarted = Date.now();
  await page.goto(ELSEWHERE);
  await sleep(4000);
  // Not page.goBack(): over WebDriver BiDi it waits for a load that a page from the cache never has.
  await page.evaluate(() => history.back());
  const away = (Date.now() - awayStarted) / 1000;
  await sleep(6000);
  check(page.noise.length === 0, `${who}: the console stays quiet through the round trip (${page.noise.join('; ') || 'nothing logged'})`);
  const seen = await page.evaluate(() => ({frames: window.__frames, shows: window.__shows, state: document.body.getAttribute('data-state')}));
  if (!seen.shows.includes(true)) {
    console.log(`web: (${who}: the browser did not keep the page in its back/forward cache: the round trip in step is not tried)`);
    await page.close();
    return;
  }
  // The clock from the last frame before to the first after: a frame's time, not the time away.
  const gap = seen.frames[left] ? seen.frames[left][0] - seen.frames[left - 1][0] : Infinity;
  check(seen.state === 'running' && gap < 0.2,
        `${who}: away ${away.toFixed(1)} s and back (restored from the back/forward cache): its clock goes on where it stopped (${(gap * 1000).toFixed(0)} ms on)`);
  if (who !== 'phone') {
    console.log(`web: (${who} has no sound output here: its caption row against the clock is not tried)`);
    await page.close();
    return;
  }
  const all = offsets(seen.frames, stamps);
  const backAt = seen.frames[left] ? seen.frames[left][0] : Infinity;
  const before = all.filter((o) => o.clock < backAt).map((o) => o.offset), after = all.filter((o) => o.clock >= backAt).map((o) => o.offset);
  // Each change is known to a block and a frame or so, less well on a busy machine: their medians are compared,
  // within 100 ms (the time away, were it counted, would be 4 s).
  const median = (list) => list.slice().sort((x, y) => x - y)[list.length >> 1];
  const moved = median(after) - median(before);
  const spread = Math.max(...before, ...after) - Math.min(...before, ...after);
  check(before.length >= 5 && after.length >= 5 && Math.abs(moved) < 0.1,
        `${who}: and the caption row against the scene's clock is as before: the ${after.length} row changes after ` +
        `${(moved * 1000).toFixed(0)} ms off the ${before.length} before (all within ${(spread * 1000).toFixed(0)} ms)`);
  await page.close();
}

// Frozen a while by the browser (as a tab in the background may be; DevTools'
// Page.setWebLifecycleState) and resumed: the sound stopped with it, and the
// page's clock leaves that time out too. (Resumed so, headless Chromium
// gives the page no animation frames again: the clock and the row are read
// as they are.)
async function frozen(browser, url) {
  const page = await phoneRunning(browser, url, 'No');
  await sleep(2000);
  const read = () => page.evaluate(() => [Module._intro_clock_seconds(), performance.now() / 1000, Module._intro_heard_row()]);
  const before = await read();
  await page.client.send('Page.setWebLifecycleState', {state: 'frozen'});
  await sleep(4000);
  await page.client.send('Page.setWebLifecycleState', {state: 'active'});
  const after = await read();
  const clock = after[0] - before[0], browserClock = after[1] - before[1];
  check(clock < 0.3 && browserClock > 3.5 && Math.abs(after[2] - before[2]) <= 2,
        `phone: frozen ${browserClock.toFixed(1)} s and resumed: the sound stopped with it (row ${before[2]} then ${after[2]}) and the page's clock went on ${(clock * 1000).toFixed(0)} ms`);
  await page.close();
}

// Firefox, an ordinary visit (no autoplay preference): No by a click, the end
// control by a click on the picture and one on the control, Play again
// focused; then the round trip.
async function firefox(url) {
  const program = process.env.FIREFOX === undefined ? '/usr/bin/firefox-esr' : process.env.FIREFOX;
  if (!program) return;
  const browser = await launchFirefox(program, {autoplay: false});
  try {
    const page = await newPage(browser);
    // Firefox's own autoplay warning does not reach WebDriver BiDi's console:
    // what would cause it is checked instead, an AudioContext made outside a
    // user's gesture.
    await page.evaluateOnNewDocument(() => {
      const Real = window.AudioContext;
      window.__made = [];
      window.AudioContext = class extends Real {
        constructor(...rest) {
          super(...rest);
          window.__made.push(navigator.userActivation ? navigator.userActivation.isActive : 'unknown');
        }
      };
    });
    await page.goto(url);
    await state(page, 'question');
    for (const button of await page.$$('.box button')) if ((await button.evaluate((b) => b.textContent)) === 'No') await button.click();
    await state(page, 'running');
    await sleep(1000);
    await page.mouse.click(400, 300);
    await sleep(300);
    const shown = await place(page, '#end');
    await page.click('#end');
    await state(page, 'ended', 5000).catch(() => {});
    check(shown.seen && await attribute(page) === 'ended' && await page.evaluate(() => document.activeElement.id) === 'again',
          'Firefox: a click on the picture shows the end control, which ends the intro; Play again has the focus');
    const made = await page.evaluate(() => window.__made);
    check(page.noise.length === 0 && made.length === 1 && made[0] === true,
          `Firefox: the page's console stays quiet (${page.noise.join('; ') || 'nothing logged'}) and its AudioContext was made in the click (${made.join() || 'none made'})`);
    await page.close();
    await roundTrip(browser, url, 'Firefox');
  } finally {
    await close(browser);
  }
}

run_groups({pageDir, only, what: 'phone', chromium: {touch, touchFullScreen, low, keyboard, roundTrip, frozen}, firefox,
            launchOptions: {autoplay: false}});
