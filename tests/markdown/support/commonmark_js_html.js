// Reads a JSON array of Markdown texts on standard input and prints the JSON
// array of their HTML as commonmark.js renders it. Argument: the path of the
// commonmark.js distribution file.
const commonmark = require(process.argv[2]);
const input = JSON.parse(require('fs').readFileSync(0, 'utf8'));
const reader = new commonmark.Parser();
const writer = new commonmark.HtmlRenderer();
process.stdout.write(JSON.stringify(input.map((text) => writer.render(reader.parse(text)))));
