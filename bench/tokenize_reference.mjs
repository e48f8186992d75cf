// zuv's tokenizer against the reference TextMate tokenizer (pinned in bench/reference,
// never linked into zuv) on the same grammar package and the same 124 grammars.
//   node bench/tokenize_reference.mjs [tokenize-dump]   six real files, warm passes
//       interleaved, medians of five rounds: processor seconds of each, reference/zuv
//   node bench/tokenize_reference.mjs <grammar-id> <file>   the reference's tokens in
//       tokenize-dump's format, for comparing token by token
// Install the reference once with: npm ci --prefix bench/reference (scripts/setup does).
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '..');
const require = createRequire(path.join(here, 'reference', 'package.json'));
const vsctm = require('vscode-textmate');
const oniguruma = require('vscode-oniguruma');

const grammarDir = path.join(root, 'node_modules/tm-grammars/grammars');

// The ids zuv embeds, read from the list its build compresses.
function embeddedIds() {
  const cmake = fs.readFileSync(path.join(root, 'src/textmate/grammars/CMakeLists.txt'), 'utf8');
  return cmake.match(/set\(ZUV_GRAMMAR_IDS([^)]*)\)/)[1].split(/\s+/).filter(Boolean);
}

const byScope = new Map();
const byId = new Map();
for (const id of embeddedIds()) {
  const file = path.join(grammarDir, `${id}.json`);
  const scope = JSON.parse(fs.readFileSync(file, 'utf8')).scopeName;
  byScope.set(scope, file);
  byId.set(id, scope);
}

async function newRegistry() {
  await oniguruma.loadWASM(fs.readFileSync(require.resolve('vscode-oniguruma/release/onig.wasm')).buffer);
  return new vsctm.Registry({
    onigLib: Promise.resolve({
      createOnigScanner: (patterns) => new oniguruma.OnigScanner(patterns),
      createOnigString: (s) => new oniguruma.OnigString(s),
    }),
    loadGrammar: async (scope) => {
      const file = byScope.get(scope);
      return file ? vsctm.parseRawGrammar(fs.readFileSync(file, 'utf8'), file) : null;
    },
  });
}

// As tokenize-dump splits: on LF, a trailing CR removed, a final empty line dropped.
function splitLines(text) {
  const lines = text.split('\n').map((l) => (l.endsWith('\r') ? l.slice(0, -1) : l));
  if (lines.length && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// Code-point offset of every UTF-16 index of a line.
function codePoints(line) {
  const at = new Array(line.length + 1);
  let cp = 0;
  for (let i = 0; i < line.length; i++) {
    at[i] = cp;
    const c = line.charCodeAt(i);
    if (c < 0xd800 || c > 0xdbff || i + 1 >= line.length) cp++;
  }
  at[line.length] = cp;
  return at;
}

function pass(grammar, lines, out) {
  let state = vsctm.INITIAL;
  for (let i = 0; i < lines.length; i++) {
    const r = grammar.tokenizeLine(lines[i], state);
    state = r.ruleStack;
    if (!out) continue;
    const at = codePoints(lines[i]);
    const toks = r.tokens;
    for (let k = 0; k < toks.length; k++) {
      const s = at[Math.min(toks[k].startIndex, lines[i].length)];
      const e = k + 1 < toks.length ? at[toks[k + 1].startIndex] : at[lines[i].length];
      if (e > s || lines[i].length === 0) out.push(`${i}\t${s}\t${e}\t${toks[k].scopes.join(' ')}`);
    }
  }
}

const kFiles = [
  ['c', '/usr/include/stdio.h'],
  ['c', '/usr/include/sqlite3.h'],
  ['python', '/usr/lib/python3.11/_pydecimal.py'],
  ['javascript', '/usr/lib/node_modules/npm/node_modules/@npmcli/config/lib/definitions/definitions.js'],
  ['markdown', '/usr/share/doc/nodejs/changelogs/CHANGELOG_V18.md'],
  ['json', '/usr/share/iso-codes/json/iso_639-3.json'],
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

async function compare(tokenizeDump) {
  const registry = await newRegistry();
  console.log('file                     lines   zuv s  reference s  reference/zuv');
  for (const [id, file] of kFiles) {
    if (!fs.existsSync(file)) {
      console.log(`${path.basename(file)}: missing, skipped`);
      continue;
    }
    const lines = splitLines(fs.readFileSync(file, 'utf8'));
    const grammar = await registry.loadGrammar(byId.get(id));
    pass(grammar, lines, null);
    const zuv = [];
    const ref = [];
    for (let round = 0; round < 5; round++) {
      const out = execFileSync(tokenizeDump, [id, file, '--bench'], { encoding: 'utf8' });
      zuv.push(Number(out.trim().split(/\s+/)[1]));
      const t0 = process.cpuUsage();
      pass(grammar, lines, null);
      const used = process.cpuUsage(t0);
      ref.push((used.user + used.system) / 1e6);
    }
    const z = median(zuv);
    const r = median(ref);
    console.log(
      `${path.basename(file).padEnd(24)} ${String(lines.length).padStart(5)} ${z.toFixed(4).padStart(7)} ` +
        `${r.toFixed(4).padStart(12)} ${(r / z).toFixed(2).padStart(14)}`,
    );
  }
}

async function dump(id, file) {
  const scope = byId.get(id);
  if (!scope) throw new Error(`unknown grammar id ${id}`);
  const registry = await newRegistry();
  const grammar = await registry.loadGrammar(scope);
  const out = [];
  pass(grammar, splitLines(fs.readFileSync(file, 'utf8')), out);
  process.stdout.write(out.join('\n') + '\n');
}

const args = process.argv.slice(2);
if (args.length === 2) {
  await dump(args[0], args[1]);
} else {
  await compare(args[0] ?? path.join(root, 'build/release/tokenize-dump'));
}
