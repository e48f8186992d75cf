// Gzips the embedded grammars from the pinned npm package tm-grammars.
// Usage: node gen_grammar_assets.mjs <node_modules> <out-dir> <id>...
// Writes <out-dir>/data/<id>.json.gz for every id; fixed gzip header fields keep the
// output the same from run to run.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const [nodeModules, outDir, ...ids] = process.argv.slice(2);
if (!nodeModules || !outDir || ids.length === 0) {
  console.error('usage: gen_grammar_assets.mjs <node_modules> <out-dir> <id>...');
  process.exit(2);
}
const dataDir = path.join(outDir, 'data');
fs.mkdirSync(dataDir, { recursive: true });
for (const id of ids) {
  const src = path.join(nodeModules, 'tm-grammars', 'grammars', `${id}.json`);
  const json = fs.readFileSync(src);
  const gz = zlib.gzipSync(json, { level: 9 });
  gz[4] = gz[5] = gz[6] = gz[7] = 0;  // no modification time
  const dst = path.join(dataDir, `${id}.json.gz`);
  const tmp = `${dst}.tmp`;
  fs.writeFileSync(tmp, gz);
  fs.renameSync(tmp, dst);
}
