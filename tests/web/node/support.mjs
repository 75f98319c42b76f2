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
