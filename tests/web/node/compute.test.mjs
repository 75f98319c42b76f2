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
        assert.equal(m.faultCode(5), '?');
        assert.equal(m.faultText(5), 'not a fault number');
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
