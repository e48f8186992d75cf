// The same bytes as jsonrpc_bench.cpp read by vscode-jsonrpc's stream reader in node,
// for comparison. Run by `make bench`: node bench/jsonrpc_bench.mjs
import { Readable } from 'node:stream';
import { createRequire } from 'node:module';

const require = createRequire(import.meta.url);
const { StreamMessageReader } = require('vscode-jsonrpc/node');

const frame = (body) => `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`;

function completionAnswer() {
  const items = [];
  for (let i = 0; i < 10000; i++) {
    items.push(`{"label":"item${i}","kind":6,"detail":"func(a int, b string) error","sortText":"${i}","filterText":"item${i}","insertTextFormat":2,"textEdit":{"range":{"start":{"line":10,"character":4},"end":{"line":10,"character":8}},"newText":"item${i}(\${1:a}, \${2:b})"},"data":{"id":${i}}}`);
  }
  return frame(`{"jsonrpc":"2.0","id":1,"result":{"isIncomplete":false,"items":[${items.join(',')}]}}`);
}

function notifications() {
  let out = '';
  for (let i = 0; i < 10000; i++) {
    out += frame(`{"jsonrpc":"2.0","method":"textDocument/publishDiagnostics","params":{"uri":"file:///w/f${i}.go","diagnostics":[{"range":{"start":{"line":3,"character":1},"end":{"line":3,"character":5}},"severity":2,"message":"unused variable x${i}"}]}}`);
  }
  return out;
}

function chunks(buf, size) {
  const out = [];
  for (let i = 0; i < buf.length; i += size) out.push(buf.subarray(i, i + size));
  return out;
}

function readAll(buf, frames) {
  return new Promise((resolve) => {
    const reader = new StreamMessageReader(Readable.from(chunks(buf, 65536)));
    let n = 0;
    reader.listen(() => {
      if (++n === frames) {
        reader.dispose();
        resolve();
      }
    });
  });
}

async function bench(name, text, frames) {
  const buf = Buffer.from(text);
  await readAll(buf, frames);  // warm up
  const start = process.hrtime.bigint();
  let rounds = 0;
  while (Number(process.hrtime.bigint() - start) < 2e9) {
    await readAll(buf, frames);
    rounds++;
  }
  const secs = Number(process.hrtime.bigint() - start) / 1e9;
  const ms = (secs / rounds) * 1e3;
  console.log(`${name.padEnd(28)} ${ms.toFixed(2)} ms/round  ${((rounds * frames) / secs).toFixed(0)} frames/s  ${((rounds * buf.length) / secs / 1048576).toFixed(1)} MiB/s  (${buf.length} bytes)`);
}

console.log('vscode-jsonrpc StreamMessageReader (node ' + process.version + ')');
await bench('CompletionAnswer', completionAnswer(), 1);
await bench('SmallNotifications', notifications(), 10000);
