// Shared helpers of the web page's checks: a static server for build/web on
// 127.0.0.1 (a free port), and Debian's headless Chromium driven by
// puppeteer-core with the flags this machine needs (no network, software
// WebGL, sound without a gesture of its own unless asked otherwise); Debian's Firefox ESR over
// WebDriver BiDi, headful (headless it has no WebGL here), on the display of
// the environment (Xvfb in the web stage).
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

const TYPES = {'.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.ico': 'image/x-icon'};

// Serves the files of `folder` on `address` (default 127.0.0.1); resolves to
// {server, url}.
function serve(folder, address = '127.0.0.1') {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'index.html';
    const file = path.join(folder, path.normalize(name));
    if (!file.startsWith(folder) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      response.writeHead(404);
      response.end();
      return;
    }
    response.writeHead(200, {'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, address, () =>
    resolve({server, url: `http://${address}:${server.address().port}/`})));
}

async function launch(options = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'intro-chromium-'));
  const args = [
    '--headless=new', '--use-gl=angle', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
    '--disable-background-networking', '--disable-component-update',
    '--disable-sync', '--no-first-run', '--no-default-browser-check', `--user-data-dir=${profile}`,
    `--window-size=${options.width || 800},${options.height || 600}`,
  ];
  // Sound without a gesture of its own, unless the check wants the browser as a visitor has it.
  if (options.autoplay !== false) args.push('--autoplay-policy=no-user-gesture-required');
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  if (options.args) args.push(...options.args);
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args,
    defaultViewport: {width: options.width || 800, height: options.height || 600, deviceScaleFactor: options.scale || 1},
  });
  browser.profile = profile;
  return browser;
}

// Firefox's own profile (a new one, which puppeteer makes and removes) with
// sound allowed without a gesture (unless options.autoplay is false) and
// nothing fetched from the network.
async function launchFirefox(executablePath, options = {}) {
  const prefs = {'app.update.enabled': false, 'browser.shell.checkDefaultBrowser': false};
  if (options.autoplay !== false) Object.assign(prefs, {'media.autoplay.default': 0, 'media.autoplay.blocking_policy': 0});
  const browser = await puppeteer.launch({
    browser: 'firefox', executablePath, headless: false,
    defaultViewport: {width: options.width || 800, height: options.height || 600},
    extraPrefsFirefox: prefs,
  });
  return browser;
}

async function close(browser) {
  await browser.close();
  if (browser.profile) fs.rmSync(browser.profile, {recursive: true, force: true});
}

// Waits until the page's body has data-state `state`.
async function state(page, wanted, timeout = 20000) {
  await page.waitForFunction((s) => document.body.getAttribute('data-state') === s, {timeout, polling: 50}, wanted);
}

module.exports = {serve, launch, launchFirefox, close, state};
