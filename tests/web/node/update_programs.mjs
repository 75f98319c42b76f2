// Writes programs.txt's expectations afresh from a native build's programs:
//   node tests/web/node/update_programs.mjs BUILD_DIR
// Each case's program runs with its arguments and its stdin in a file, as
// tests/tools/web_programs_test.cpp runs it; what it writes and its status
// replace the case's stdout, stderr and status lines. The cases themselves
// (name, program, arguments, stdin) are kept as written.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, openSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { escapeBytes, programsFile, sha256 } from './support.mjs';
import { unescapeBytes } from './support.mjs';

// Outputs longer than this are pinned by their digest.
const LONGEST_WRITTEN = 600;

const build = process.argv[2];
if (!build) {
    console.error('usage: update_programs.mjs BUILD_DIR');
    process.exit(2);
}
const programs = { table: path.join(build, 'tools/magstation-table'), dialogue: path.join(build, 'dialogue/magstation') };
const dir = mkdtempSync(path.join(tmpdir(), 'programs-'));

function expectation(key, bytes) {
    if (bytes.length > LONGEST_WRITTEN) return `${key}-sha256 ${sha256(bytes)} ${bytes.length}`;
    return bytes.length === 0 ? key : `${key} ${escapeBytes(bytes)}`;
}

const out = [];
let current;
function finish() {
    if (current === undefined) return;
    const input = path.join(dir, 'stdin');
    writeFileSync(input, current.stdin);
    const fd = openSync(input, 'r');
    const r = spawnSync(programs[current.program], current.args, { stdio: [fd, 'pipe', 'pipe'] });
    out.push(`status ${r.status}`, expectation('stdout', r.stdout), expectation('stderr', r.stderr));
    current = undefined;
}
for (const line of readFileSync(programsFile, 'utf8').split('\n')) {
    if (/^(status|stdout|stderr)/.test(line)) continue;
    if (line.startsWith('case ')) {
        finish();
        current = { args: [], stdin: new Uint8Array(0) };
    } else if (current !== undefined && line.startsWith('program ')) current.program = line.slice(8);
    else if (current !== undefined && line.startsWith('arg ')) current.args.push(line.slice(4));
    else if (current !== undefined && line.startsWith('stdin ')) current.stdin = unescapeBytes(line.slice(6));
    else if (current !== undefined && line === '') finish();
    out.push(line);
}
finish();
while (out.length > 0 && out[out.length - 1] === '') out.pop();
writeFileSync(programsFile, out.join('\n') + '\n');
rmSync(dir, { recursive: true });
