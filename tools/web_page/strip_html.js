// Copies the page's index.html without what only its readers need: style
// comments, whole-line script comments, indents and empty lines (some 300
// bytes gzipped of the page's budget).
// Usage: node strip_html.js IN.html OUT.html
'use strict';
const fs = require('fs');
const [source, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node strip_html.js IN.html OUT.html');
  process.exit(2);
}
const text = fs.readFileSync(source, 'utf8').replace(/\/\*[\s\S]*?\*\//g, '').split('\n')
  .filter((line) => !/^\s*\/\//.test(line)).map((line) => line.trim()).filter((line) => line).join('\n');
fs.writeFileSync(`${out}.part`, `${text}\n`);
fs.renameSync(`${out}.part`, out);
