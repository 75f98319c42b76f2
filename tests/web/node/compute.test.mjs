// compute and computeArray over stations.txt: the results and fault numbers
// of the native build, bit for bit, through the digest that
// tests/capi/web_stations_test.cpp pins for it too; and the two calls agree.
import { test, describe, before } from 'node:test';
import assert from 'node:assert/strict';
import { magstation, readStations, stationDigest } from './support.mjs';

const QUANTITY_NAMES = [
    'gm_lat', 'gm_long', 'modip', 'fh', 'dip', 'x_north', 'y_east', 'z_down', 'f_total', 'dec',
    'gm_lat_raw', 'gm_long_raw', 'modip_raw', 'dip_raw',
];

let m, list;
before(async () => {
    m = await magstation();
    list = readStations();
});

// compute, one station at a time, gathered into columns.
function oneByOne() {
    const n = list.latitude.length;
    const results = Object.fromEntries(QUANTITY_NAMES.map((q) => [q, new Float32Array(n)]));
    const faults = new Int32Array(n);
    for (let i = 0; i < n; ++i) {
        const s = m.compute(list.latitude[i], list.longitude[i], list.altitude[i]);
        for (const q of QUANTITY_NAMES) results[q][i] = s[q];
        faults[i] = s.fault;
    }
    return { results, faults };
}

// computeArray with one altitude a call: the stations of each altitude in turn.
function byAltitude() {
    const n = list.latitude.length;
    const results = Object.fromEntries(QUANTITY_NAMES.map((q) => [q, new Float32Array(n)]));
    const faults = new Int32Array(n);
    const groups = new Map();
    const bits = new Uint32Array(list.altitude.buffer);
    for (let i = 0; i < n; ++i) {
        if (!groups.has(bits[i])) groups.set(bits[i], []);
        groups.get(bits[i]).push(i);
    }
    for (const index of groups.values()) {
        const r = m.computeArray(index.map((i) => list.latitude[i]), index.map((i) => list.longitude[i]),
                                 list.altitude[index[0]]);
        index.forEach((i, k) => {
            for (const q of QUANTITY_NAMES) results[q][i] = r[q][k];
            faults[i] = r.fault[k];
        });
    }
    return { results, faults };
}

function eachAltitude() {
    const r = m.computeArray(list.latitude, list.longitude, list.altitude);
    return { results: r, faults: r.fault };
}

// Stations whose fault numbers or results differ, NaN the same as NaN.
function differing(a, b) {
    let count = 0;
    for (let i = 0; i < a.faults.length; ++i) {
        const same = a.faults[i] === b.faults[i] &&
            QUANTITY_NAMES.every((q) => Object.is(a.results[q][i], b.results[q][i]));
        if (!same) ++count;
    }
    return count;
}

describe('the stations of stations.txt', () => {
    test('are many, and reach the faults they are meant to', () => {
        assert.ok(list.latitude.length > 10000);
        const { faults } = oneByOne();
        for (const fault of [7201, 4205, 9001]) assert.ok(faults.includes(fault), `fault ${fault}`);
    });

    const ways = [
        ['compute one by one', oneByOne],
        ['computeArray, one altitude a call (magstation_compute_array)', byAltitude],
        ['computeArray, an altitude each', eachAltitude],
    ];
    for (const [name, way] of ways) {
        test(`${name}: the native build's digest`, () => {
            const { results, faults } = way();
            assert.equal(stationDigest(list, QUANTITY_NAMES, results, faults), list.digest);
        });
    }

    test('computeArray gives what compute gives, station by station', () => {
        const single = oneByOne();
        for (const [name, way] of ways.slice(1)) {
            assert.equal(differing(single, way()), 0, `${name}: stations that differ from compute`);
        }
    });

    test('a fault makes every quantity NaN, in either call', () => {
        const r = m.computeArray(list.latitude, list.longitude, list.altitude);
        for (let i = 0; i < r.fault.length; ++i) {
            if (r.fault[i] === 0) continue;
            assert.ok(QUANTITY_NAMES.every((q) => Number.isNaN(r[q][i])), `station ${i}`);
            const s = m.compute(list.latitude[i], list.longitude[i], list.altitude[i]);
            assert.ok(QUANTITY_NAMES.every((q) => Number.isNaN(s[q])), `station ${i}`);
        }
    });
});

describe('compute', () => {
    test('names the quantities as the C struct does, in its order', () => {
        assert.deepEqual([...m.quantities], QUANTITY_NAMES);
        const s = m.compute(40, 250);
        assert.deepEqual(Object.keys(s), [...QUANTITY_NAMES, 'fault', 'faultCode', 'faultText']);
    });

    test('the worked example at the default altitude, as floats', () => {
        const s = m.compute(40, 250);
        const expected = { gm_lat: 48.224, gm_long: 312.083, modip: 52.958, fh: 1.352, dip: 66.446 };
        for (const [q, v] of Object.entries(expected)) assert.equal(s[q], Math.fround(v), q);
        assert.deepEqual(m.compute(40, 250, 300), s);
        assert.equal(s.fault, 0);
        assert.equal(s.faultCode, '');
        assert.equal(s.faultText, '');
    });

    test('rounds its numbers to floats first', () => {
        const lat = 40.000000001, lon = 250.00000001;
        assert.notEqual(Math.fround(lat), lat);
        assert.deepEqual(m.compute(lat, lon), m.compute(Math.fround(lat), Math.fround(lon)));
    });

    const faults = [
        [[180, 0], 7201, 'M6201', 'sqrt: DOMAIN error'],
        [[1.3e11, 0], 4205, 'M6205', 'cos: TLOSS error'],
        [[40, 250, 2e6], 9001, 'E0001', 'altitude outside -1000 ... 1000000 km'],
        [[40, 250, NaN], 9001, 'E0001', 'altitude outside -1000 ... 1000000 km'],
    ];
    for (const [args, fault, code, text] of faults) {
        test(`compute(${args}): fault ${fault}, ${code}`, () => {
            const s = m.compute(...args);
            assert.equal(s.fault, fault);
            assert.equal(s.faultCode, code);
            assert.equal(s.faultText, text);
            assert.equal(m.faultCode(fault), code);
            assert.equal(m.faultText(fault), text);
        });
    }

    test('fault texts of no fault and of a number that is none', () => {
        assert.equal(m.faultCode(0), '');
        assert.equal(m.faultText(0), '');
        assert.equal(m.faultCode(-0), '');
        for (const fault of [5, -7201, 2 ** 31 - 1, -(2 ** 31)]) {
            assert.equal(m.faultCode(fault), '?', fault);
            assert.equal(m.faultText(fault), 'not a fault number', fault);
        }
    });

    test('the version is the library\'s', () => {
        assert.match(m.version, /^\d+\.\d+\.\d+$/);
        assert.equal(m.version, process.env.MAGSTATION_VERSION ?? m.version);
    });
});

describe('computeArray', () => {
    test('takes plain arrays as Float32Array.from rounds them, and longer inputs than its chunk', () => {
        const n = 20000;  // more than one chunk of the binary's memory
        const lat = Array.from({ length: n }, (_, i) => -89.99 + (i * 179.98) / n);
        const lon = Array.from({ length: n }, (_, i) => 0.1 + i * 0.0123456789);
        const plain = m.computeArray(lat, lon);
        const typed = m.computeArray(Float32Array.from(lat), Float32Array.from(lon), 300);
        for (const q of [...QUANTITY_NAMES, 'fault']) assert.deepEqual(plain[q], typed[q], q);
        for (const i of [0, 16383, 16384, n - 1]) {
            const s = m.compute(lat[i], lon[i]);
            for (const q of QUANTITY_NAMES) assert.equal(plain[q][i], s[q], `${q}[${i}]`);
        }
    });

    test('no stations: empty columns', () => {
        const r = m.computeArray([], []);
        for (const q of QUANTITY_NAMES) assert.ok(r[q] instanceof Float32Array && r[q].length === 0, q);
        assert.ok(r.fault instanceof Int32Array && r.fault.length === 0);
    });

    const mismatches = [
        ['latitudes and longitudes', () => m.computeArray([1, 2], [1])],
        ['stations and altitudes', () => m.computeArray([1, 2], [1, 2], [300])],
    ];
    for (const [name, call] of mismatches) {
        test(`refuses different numbers of ${name}`, () => assert.throws(call, RangeError));
    }

    test('refuses what is no array', () => {
        assert.throws(() => m.computeArray(40, 250), TypeError);
    });
});

// NaNs by their bits: signalling and quiet, either sign, with payloads. A
// JavaScript number cannot hold them all, and V8 passes a signalling NaN
// read from a Float32Array to the binary quieted or as it is, as it has
// compiled the caller: each is called often enough for V8 to optimise it.
describe('NaN inputs', () => {
    const NAN_BITS = [0x7fc00000, 0xffc00000, 0x7fc00001, 0x7fffffff, 0xffffffff, 0x7fa00000, 0x7f800001,
                      0xff800001, 0xffbfffff];
    const nans = new Float32Array(NAN_BITS.length);
    const view = new DataView(nans.buffer);
    NAN_BITS.forEach((bits, i) => view.setUint32(4 * i, bits, true));
    const hex = (bits) => `0x${bits.toString(16).padStart(8, '0')}`;
    const CALLS = 20000;
    // Where the NaNs go (0 latitude, 1 longitude, 2 altitude) and the fault.
    const STATION = [40, 250, 300];
    const places = [
        ['latitude', [0], 9002],
        ['longitude', [1], 9003],
        ['latitude and longitude', [0, 1], 9002],
        ['altitude', [2], 9001],
    ];

    test('are NaN in the Float32Array they come from, with their bits', () => {
        NAN_BITS.forEach((bits, i) => {
            assert.ok(Number.isNaN(nans[i]), hex(bits));
            assert.equal(view.getUint32(4 * i, true), bits);
        });
    });

    for (const [place, where, fault] of places) {
        test(`in the ${place}: compute gives ${fault} for every bit pattern, first calls and optimised alike`, () => {
            // One call site, its NaN read straight from the Float32Array.
            const call = (i) => m.compute(...STATION.map((x, k) => (where.includes(k) ? nans[i] : x))).fault;
            for (let i = 0; i < NAN_BITS.length; ++i) {
                const seen = new Set();
                for (let k = 0; k < CALLS; ++k) seen.add(call(i));
                assert.deepEqual([...seen], [fault], hex(NAN_BITS[i]));
            }
        });

        test(`in the ${place}: computeArray gives ${fault} for every bit pattern, and NaN results`, () => {
            const columns = STATION.map((x, k) => {
                const column = new Float32Array(NAN_BITS.length).fill(x);
                if (where.includes(k)) new Uint32Array(column.buffer).set(NAN_BITS);
                return column;
            });
            const calls = [m.computeArray(...columns)];
            if (!where.includes(2)) calls.push(m.computeArray(columns[0], columns[1], 300));
            for (const r of calls) {
                assert.deepEqual([...r.fault], NAN_BITS.map(() => fault));
                for (const q of QUANTITY_NAMES) assert.ok(r[q].every(Number.isNaN), q);
            }
            // The caller's arrays keep their bits.
            for (const k of where) assert.deepEqual([...new Uint32Array(columns[k].buffer)], NAN_BITS);
        });
    }
});

// The module checks what it is given as its other calls do: a TypeError
// for what is no number, a RangeError for a number it cannot take.
describe('arguments', () => {
    const typeErrors = [
        ['compute with a null altitude', () => m.compute(40, 250, null)],
        ['compute with a text latitude', () => m.compute('40', 250)],
        ['compute with a boolean longitude', () => m.compute(40, true)],
        ['compute with no longitude', () => m.compute(40)],
        ['compute with a BigInt latitude', () => m.compute(40n, 250)],
        ['compute with a Number object', () => m.compute(Object(40), 250)],
        ['computeArray with null in an array', () => m.computeArray([40, null], [250, 0])],
        ['computeArray with a text in an array', () => m.computeArray([40], ['250'])],
        ['computeArray with a text altitude', () => m.computeArray([40], [250], '300')],
        ['computeArray with a null altitude', () => m.computeArray([40], [250], null)],
        ['faultCode of a text', () => m.faultCode('7201')],
        ['faultText of null', () => m.faultText(null)],
        ['faultCode of nothing', () => m.faultCode()],
    ];
    for (const [name, call] of typeErrors) test(`a TypeError: ${name}`, () => assert.throws(call, TypeError));

    const rangeErrors = [
        ['2^32 + 7201', 2 ** 32 + 7201],
        ['2^40', 2 ** 40],
        ['2^31', 2 ** 31],
        ['-2^31 - 1', -(2 ** 31) - 1],
        ['7201.5', 7201.5],
        ['NaN', NaN],
        ['Infinity', Infinity],
    ];
    for (const [name, fault] of rangeErrors) {
        test(`a RangeError: the fault number ${name}`, () => {
            assert.throws(() => m.faultCode(fault), RangeError);
            assert.throws(() => m.faultText(fault), RangeError);
        });
    }

    test('an altitude left out, or undefined, is the dialogue\'s 300 km', () => {
        const at300 = m.compute(40, 250, 300);
        assert.deepEqual(m.compute(40, 250), at300);
        assert.deepEqual(m.compute(40, 250, undefined), at300);
        assert.deepEqual(m.computeArray([40], [250], undefined).fh, Float32Array.of(at300.fh));
    });

    test('typed arrays of other kinds are rounded to floats, as Float32Array.from rounds them', () => {
        const lat = Float64Array.of(40.000000001, -12.05), lon = Int32Array.of(250, 285);
        const r = m.computeArray(lat, lon, Float64Array.of(300, 100));
        const f = m.computeArray(Float32Array.from(lat), Float32Array.from(lon), Float32Array.of(300, 100));
        for (const q of [...QUANTITY_NAMES, 'fault']) assert.deepEqual(r[q], f[q], q);
    });
});
