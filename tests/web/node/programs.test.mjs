// table() and dialogue(): the bytes and statuses of the native programs'
// runs in programs.txt (which tests/tools/web_programs_test.cpp checks
// against the native build), and the table tool's whole output for the
// station list whose digests every build pins (tests/tools/CMakeLists.txt).
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { escapeBytes, magstation, matches, readPrograms, sha256 } from './support.mjs';

let m;
before(async () => {
    m = await magstation();
});

const shown = (expected, bytes) =>
    expected.sha256 !== undefined ? `${bytes.length} bytes, sha256 ${sha256(bytes)}` : escapeBytes(bytes);

describe('the runs of programs.txt', () => {
    const runs = readPrograms();
    test('are there, for both programs', () => {
        assert.ok(runs.some((r) => r.program === 'table') && runs.some((r) => r.program === 'dialogue'));
    });
    for (const run of runs) {
        test(run.name, async () => {
            const r = run.program === 'table' ? await m.table(run.stdin, run.args) : await m.dialogue(run.stdin);
            assert.equal(r.status, run.status, 'status');
            assert.ok(matches(run.stdout, r.stdoutBytes), `stdout: ${shown(run.stdout, r.stdoutBytes)}`);
            assert.ok(matches(run.stderr, r.stderrBytes), `stderr: ${shown(run.stderr, r.stderrBytes)}`);
            assert.equal(r.stdout, new TextDecoder().decode(r.stdoutBytes));
            assert.equal(r.stderr, new TextDecoder().decode(r.stderrBytes));
        });
    }
});

describe('runs', () => {
    test('take bytes as well as text, and leave one another alone', async () => {
        const text = '40 250\n0 0\n';
        const [a, b, c] = await Promise.all([
            m.table(text), m.table(new TextEncoder().encode(text)), m.dialogue('40,250\nn\n'),
        ]);
        assert.equal(a.stdout, b.stdout);
        assert.equal(a.status, 0);
        assert.equal(c.status, 0);
        // A run after a failed one starts afresh.
        assert.equal((await m.dialogue('180,0\n')).status, 1);
        assert.deepEqual(await m.dialogue('40,250\nn\n'), c);
    });

    test('refuse arguments that are no array', async () => {
        await assert.rejects(() => m.table('', '--all'), TypeError);
    });
});

// STATION_LIST (the wasm build's station_list under Node), COUNT and the
// two digests, from web/CMakeLists.txt.
const list = process.env.MAGSTATION_STATION_LIST;
describe('the table tool over the pinned station list', { skip: list === undefined && 'no MAGSTATION_STATION_LIST' }, () => {
    test(`--all for ${process.env.MAGSTATION_STATION_COUNT} stations has the pinned digests`, async () => {
        const input = execFileSync(process.execPath, ['--no-experimental-fetch', list, process.env.MAGSTATION_STATION_COUNT],
                                   { maxBuffer: 1 << 30 });
        const r = await m.table(input, ['--all']);
        assert.equal(r.status, 0);
        assert.equal(sha256(r.stdoutBytes), process.env.MAGSTATION_STATION_STDOUT_SHA256);
        assert.equal(sha256(r.stderrBytes), process.env.MAGSTATION_STATION_STDERR_SHA256);
    });
});
