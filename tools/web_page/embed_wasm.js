// Puts the page's program inside its script: writes OUT.js as
// `var intro_wasm="BASE64";` followed by the linked IN.js, BASE64 being
// IN.wasm.gz (intro.wasm packed by zopfli into the gzip format). The page
// unpacks it with the browser's DecompressionStream and instantiates it
// itself (Module.instantiateWasm in index.html), so nothing is fetched: the
// page also runs from a file: address, where Chromium fetches nothing.
// Base64 of packed bytes costs nothing gzipped (64 letters, 6 bits each),
// and zopfli packs tighter than the server's gzip would.
// Usage: node embed_wasm.js IN.js IN.wasm.gz OUT.js
'use strict';
const fs = require('fs');
const [script, packed, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node embed_wasm.js IN.js IN.wasm.gz OUT.js');
  process.exit(2);
}
const text = `var intro_wasm="${fs.readFileSync(packed).toString('base64')}";\n${fs.readFileSync(script, 'utf8')}`;
fs.writeFileSync(`${out}.part`, text);
fs.renameSync(`${out}.part`, out);
