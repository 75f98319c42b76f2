// The npm package as users get it: npm pack in the package's folder (the
// wasm build's web/), the tarball installed into an empty folder with no
// registry, and the module imported there by its name from a script of
// that folder; it computes the worked example.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

const packageDir = process.env.MAGSTATION_PACKAGE_DIR;
const npm = process.env.MAGSTATION_NPM ?? 'npm';

test('npm pack, install from the tarball, import by name', { skip: packageDir === undefined && 'no MAGSTATION_PACKAGE_DIR' }, (t) => {
    const dir = mkdtempSync(path.join(tmpdir(), 'magstation-package-'));
    t.after(() => rmSync(dir, { recursive: true, force: true }));
    const npmIn = (cwd, args) => execFileSync(npm, [...args, '--cache', path.join(dir, 'cache'), '--no-audit', '--no-fund', '--loglevel=error'],
                                              { cwd, encoding: 'utf8' });
    const version = JSON.parse(readFileSync(path.join(packageDir, 'package.json'), 'utf8')).version;

    // The package is on no registry: its README installs the tarball.
    const readme = readFileSync(path.join(packageDir, 'README.md'), 'utf8');
    assert.ok(readme.includes(`npm install ./magstation-${version}.tgz`), 'the README installs the tarball');
    assert.ok(readme.includes('cmake --build build/wasm --target npm-pack'), 'the README says how to make it');
    assert.doesNotMatch(readme, /npm install magstation\b/);

    const packed = JSON.parse(npmIn(packageDir, ['pack', '--json', '--pack-destination', dir]));
    assert.equal(packed[0].filename, `magstation-${version}.tgz`);
    // The module and what it needs, and nothing of the page beside it.
    assert.deepEqual(packed[0].files.map((f) => f.path).sort(),
                     ['LICENSE', 'README.md', 'magstation.d.ts', 'magstation.mjs', 'magstation.wasm', 'package.json']);

    const user = path.join(dir, 'user');
    mkdirSync(user);
    npmIn(user, ['init', '-y']);
    npmIn(user, ['install', '--offline', path.join(dir, packed[0].filename)]);
    writeFileSync(path.join(user, 'check.mjs'), `
import createMagstation from 'magstation';
const m = await createMagstation();
process.stdout.write(JSON.stringify({ version: m.version, station: m.compute(40, 250) }));
`);
    const { version: libraryVersion, station } = JSON.parse(execFileSync(process.execPath, ['check.mjs'], { cwd: user, encoding: 'utf8' }));
    assert.equal(libraryVersion, version);
    // The native build's floats for the worked example: its table tool's
    // `--all` row, whose numbers read back as the same floats.
    const expected = {
        gm_lat: 48.2239990234375, gm_long: 312.0830078125, modip: 52.95800018310547, fh: 1.3519999980926514,
        dip: 66.44599914550781, x_north: Math.fround(0.184411153), f_total: Math.fround(0.476136893),
        dip_raw: Math.fround(66.4459229), fault: 0,
    };
    assert.equal(expected.gm_lat, Math.fround(48.224));
    for (const [name, value] of Object.entries(expected)) assert.equal(station[name], value, name);
});
