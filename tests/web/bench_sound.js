// Figures of the web page's sound at the output of its audio graph
// (scripts/bench_web_sound.sh): glitches per minute against `xmtool render`
// and the captions' lead on the sound, per way a visitor's browser may run
// the page (tests/web/output_sound.js names them), each for SECONDS on one
// running page. Prints figures only.
//
// Usage: node bench_sound.js PAGE_DIR SONG.wav STAMPS.txt SECONDS CONDITION...
'use strict';
const path = require('path');
const {serve, launch, close, state} = require('./browser.js');
const sound = require('./output_sound.js');

const [pageDir, wav, stampsFile, secondsText, ...names] = process.argv.slice(2);
const seconds = Number(secondsText);
const RATE = 44100, BLOCK_FRAMES = 884;

(async () => {
  const stamps = require('fs').readFileSync(stampsFile, 'utf8').trim().split('\n').map(Number);
  const song = sound.readWav(wav);
  const {server, url} = await serve(path.resolve(pageDir));
  const browser = await launch();
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(sound.recorderHook, sound.RECORDER);
  await page.goto(url);
  await state(page, 'question');
  const [no] = await page.$$('.box button:last-child');
  await no.click();
  await state(page, 'running');
  await new Promise((resolve) => setTimeout(resolve, 2000));
  const spans = await sound.runConditions(page, names, seconds);
  await new Promise((resolve) => setTimeout(resolve, 500));
  const recording = sound.decodeRecording(await page.evaluate(sound.takeRecording));
  const frames = await page.evaluate(() => window.__intro_output.frames);
  await close(browser);
  server.close();
  const followed = sound.followSong(recording, song);
  for (const span of spans) {
    const minutes = (span.to - span.from) / RATE / 60;
    const glitches = sound.glitchesIn(recording, followed, span);
    const c = sound.captionFigures(recording, followed, frames, stamps, span, RATE, BLOCK_FRAMES);
    console.log(`web sound bench: ${span.name.padEnd(14)} ${(glitches / minutes).toFixed(1).padStart(6)} glitches/min ` +
                `(${glitches} in ${(minutes * 60).toFixed(1)} s); caption lead ${c.median.toFixed(1)} ms median, ` +
                `${c.low.toFixed(1)} to ${c.high.toFixed(1)} ms (10th-90th percentile, ${c.changes} row changes); ` +
                `${c.far} of ${c.frames} frames more than a block off${span.seen ? `; page ${span.seen}` : ''}`);
  }
  if (recording.stale) console.log(`web sound bench: ${recording.stale} render quanta came to the recorder with a currentFrame behind, taken as following`);
  if (recording.gaps) console.log(`web sound bench: the browser rendered no output for ${recording.gaps} frames (silence in the recording)`);
  if (followed.end < followed.song.length) console.log('web sound bench: the recording ran past the reference; figures cover the reference only');
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
