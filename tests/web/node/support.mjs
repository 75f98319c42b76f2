// What the module's Node tests share: the module under test, the shared
// fixtures and their readers.
import { readFileSync } from 'node:fs';
import { createHash } from 'node:crypto';
import { fileURLToPath } from 'node:url';
import path from 'node:path';

export const here = path.dirname(fileURLToPath(import.meta.url));

// The built module: MAGSTATION_MODULE (ctest gives it), else the wasm build's.
export const modulePath = process.env.MAGSTATION_MODULE ??
    path.resolve(here, '../../../build/wasm/web/magstation.mjs');

let instance;
export async function magstation() {
    if (instance === undefined) {
        const { default: createMagstation } = await import(modulePath);
        instance = await createMagstation();
    }
    return instance;
}

export const sha256 = (bytes) => createHash('sha256').update(bytes).digest('hex');

// ---- stations.txt: read as tests/capi/web_stations_test.cpp reads it ----

function number(text) {
    if (text === 'nan') return NaN;
    if (text === 'inf') return Infinity;
    if (text === '-inf') return -Infinity;
    const value = Number(text);
    if (Number.isNaN(value)) throw new Error(`stations.txt: not a number: ${text}`);
    return Math.fround(value);
}

function xorshift32(seed) {
    let state = seed >>> 0;
    return () => {
        state ^= state << 13;
        state ^= state >>> 17;
        state ^= state << 5;
        state >>>= 0;
        return state;
    };
}

export function readStations() {
    const latitude = [], longitude = [], altitude = [];
    let altitudes = [], digest;
    for (const line of readFileSync(path.join(here, 'stations.txt'), 'utf8').split('\n')) {
        const [kind, ...words] = line.trim().split(/\s+/);
        if (kind === '' || kind.startsWith('#')) continue;
        if (kind === 'station') {
            latitude.push(number(words[0]));
            longitude.push(number(words[1]));
            altitude.push(number(words[2]));
        } else if (kind === 'altitudes') {
            altitudes = words.map(number);
        } else if (kind === 'bulk') {
            const count = Number(words[0]), next = xorshift32(Number(words[1]));
            // A whole number in -limit ... limit, over 65536: exact, then one rounding.
            const scaled = (limit) => Math.fround(((next() % (2 * limit * 65536 + 1)) - limit * 65536) / 65536);
            for (let i = 0; i < count; ++i) {
                latitude.push(scaled(95));
                longitude.push(scaled(720));
                altitude.push(altitudes[next() % altitudes.length]);
            }
        } else if (kind === 'digest') {
            digest = words[0];
        } else {
            throw new Error(`stations.txt: ${line}`);
        }
    }
    return {
        latitude: Float32Array.from(latitude),
        longitude: Float32Array.from(longitude),
        altitude: Float32Array.from(altitude),
        digest,
    };
}

// The digest of stations.txt: for every station its inputs' float bits, its
// fault number and, unfaulted, its 14 results' float bits, little-endian.
// `results` is one Float32Array a quantity, `faults` an Int32Array.
export function stationDigest(list, quantities, results, faults) {
    const count = list.latitude.length;
    const bytes = new Uint8Array(4 * count * (4 + quantities.length));
    const view = new DataView(bytes.buffer);
    const bits = new DataView(new ArrayBuffer(4));
    let at = 0;
    const word = (u) => { view.setUint32(at, u, true); at += 4; };
    const float = (f) => { bits.setFloat32(0, f, true); word(bits.getUint32(0, true)); };
    for (let i = 0; i < count; ++i) {
        float(list.latitude[i]);
        float(list.longitude[i]);
        float(list.altitude[i]);
        word(faults[i]);
        if (faults[i] !== 0) continue;
        for (const q of quantities) float(results[q][i]);
    }
    return sha256(bytes.subarray(0, at));
}

// ---- programs.txt: read as tests/tools/web_programs_test.cpp reads it ----
//
// Blocks of lines, a block per run of a program:
//   case NAME
//   program table|dialogue
//   arg ARGUMENT            (any number, in order)
//   stdin BYTES
//   status N
//   stdout BYTES            or  stdout-sha256 HEX LENGTH  (for long outputs)
//   stderr BYTES            or  stderr-sha256 HEX LENGTH
// BYTES is the rest of the line after one blank, with \r, \n, \t, \\ and
// \xHH escapes; any other character stands for its UTF-8 bytes.

export function unescapeBytes(text) {
    const bytes = [];
    for (let i = 0; i < text.length; ++i) {
        const c = text[i];
        if (c !== '\\') {
            const code = text.codePointAt(i);
            if (code > 0xffff) ++i;
            bytes.push(...new TextEncoder().encode(String.fromCodePoint(code)));
            continue;
        }
        const e = text[++i];
        if (e === 'r') bytes.push(13);
        else if (e === 'n') bytes.push(10);
        else if (e === 't') bytes.push(9);
        else if (e === '\\') bytes.push(92);
        else if (e === 'x') {
            bytes.push(parseInt(text.slice(i + 1, i + 3), 16));
            i += 2;
        } else throw new Error(`programs.txt: escape \\${e}`);
    }
    return Uint8Array.from(bytes);
}

export function escapeBytes(bytes) {
    let out = '';
    for (const [i, b] of bytes.entries()) {
        // A last blank is written as an escape, so that no line ends in one.
        if (b === 32 && i === bytes.length - 1) {
            out += '\\x20';
            continue;
        }
        if (b === 13) out += '\\r';
        else if (b === 10) out += '\\n';
        else if (b === 9) out += '\\t';
        else if (b === 92) out += '\\\\';
        else if (b >= 0x20 && b < 0x7f) out += String.fromCharCode(b);
        else out += '\\x' + b.toString(16).padStart(2, '0');
    }
    return out;
}

export const programsFile = path.join(here, 'programs.txt');

export function readPrograms(text = readFileSync(programsFile, 'utf8')) {
    const cases = [];
    let current;
    for (const line of text.split('\n')) {
        if (line === '' || line.startsWith('#')) continue;
        const blank = line.indexOf(' ');
        const key = blank < 0 ? line : line.slice(0, blank), value = blank < 0 ? '' : line.slice(blank + 1);
        if (key === 'case') {
            current = { name: value, program: undefined, args: [], stdin: new Uint8Array(0) };
            cases.push(current);
        } else if (current === undefined) {
            throw new Error(`programs.txt: ${line} before any case`);
        } else if (key === 'program') current.program = value;
        else if (key === 'arg') current.args.push(value);
        else if (key === 'stdin') current.stdin = unescapeBytes(value);
        else if (key === 'status') current.status = Number(value);
        else if (key === 'stdout' || key === 'stderr') current[key] = { bytes: unescapeBytes(value) };
        else if (key === 'stdout-sha256' || key === 'stderr-sha256') {
            const [hex, length] = value.split(' ');
            current[key.slice(0, 6)] = { sha256: hex, length: Number(length) };
        } else throw new Error(`programs.txt: ${line}`);
    }
    return cases;
}

// Whether `bytes` are what the case's expectation `expected` says.
export function matches(expected, bytes) {
    if (expected.sha256 !== undefined) return bytes.length === expected.length && sha256(bytes) === expected.sha256;
    return Buffer.from(expected.bytes).equals(Buffer.from(bytes));
}
