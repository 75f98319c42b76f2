// The magstation ES module: the station computation, the table tool and the
// dialogue over one WebAssembly binary, the same in Node (18 and later), in
// browsers and in workers.
//
// This file is appended to emscripten's factory (magstationFactory, above
// it in magstation.mjs), which knows nothing of ES modules: it is what the
// module exports. The binary, magstation.wasm, is looked for beside the
// module, compiled once, and instantiated once for computing; every run of
// a program is a fresh instance of it, so that each starts as the program
// does and ends with its own exit status.

// Emscripten's code for Node asks for CommonJS's require and __dirname,
// which an ES module does not have: they are made for it on Node before the
// factory's first call.
let require, __dirname;

const IS_NODE =
    typeof process === 'object' && typeof process.versions === 'object' && typeof process.versions.node === 'string';

// struct magstation_station's floats, in its order.
const QUANTITIES = Object.freeze([
    'gm_lat', 'gm_long', 'modip', 'fh', 'dip', 'x_north', 'y_east', 'z_down', 'f_total', 'dec',
    'gm_lat_raw', 'gm_long_raw', 'modip_raw', 'dip_raw',
]);
const STATION_FLOATS = QUANTITIES.length;
const STATION_BYTES = 4 * STATION_FLOATS;
// Stations moved through the binary's memory at a time by computeArray:
// some 1.2 MB of it.
const CHUNK = 16384;

const DEFAULT_ALTITUDE_KM = 300;

async function nodeShims() {
    if (require !== undefined) return;
    const { createRequire } = await import('node:module');
    require = createRequire(import.meta.url);
    const { fileURLToPath } = require('node:url');
    __dirname = require('node:path').dirname(fileURLToPath(import.meta.url));
}

async function compileBinary(options) {
    if (options.wasmModule instanceof WebAssembly.Module) return options.wasmModule;
    if (options.wasmBinary !== undefined) return WebAssembly.compile(options.wasmBinary);
    const url = new URL(options.wasmUrl ?? 'magstation.wasm', import.meta.url);
    if (IS_NODE && url.protocol === 'file:') {
        const { readFile } = await import('node:fs/promises');
        return WebAssembly.compile(await readFile(url));
    }
    const response = await fetch(url, { credentials: 'same-origin' });
    if (!response.ok) throw new Error(`magstation: cannot load ${url}: ${response.status} ${response.statusText}`);
    // Streaming compilation wants the application/wasm type, which not
    // every server gives.
    const type = response.headers.get('content-type') ?? '';
    if (typeof WebAssembly.compileStreaming === 'function' && type.startsWith('application/wasm')) {
        return WebAssembly.compileStreaming(response);
    }
    return WebAssembly.compile(await response.arrayBuffer());
}

// A factory's settings for one instance of the compiled binary.
function instanceSettings(compiled, extra) {
    return {
        instantiateWasm(imports, receive) {
            WebAssembly.instantiate(compiled, imports).then((instance) => receive(instance, compiled));
            return {};
        },
        noInitialRun: true,
        print() {},
        printErr() {},
        ...extra,
    };
}

// Bytes written to a stream, one at a time.
class ByteSink {
    constructor() {
        this.bytes = new Uint8Array(4096);
        this.length = 0;
    }
    push(byte) {
        if (this.length === this.bytes.length) {
            const larger = new Uint8Array(2 * this.bytes.length);
            larger.set(this.bytes);
            this.bytes = larger;
        }
        this.bytes[this.length++] = byte;
    }
    view() { return this.bytes.subarray(0, this.length); }
}

const encoder = new TextEncoder();
const decoder = new TextDecoder('utf-8');

function inputBytes(input) {
    if (input === undefined || input === null) return new Uint8Array(0);
    if (typeof input === 'string') return encoder.encode(input);
    if (input instanceof Uint8Array) return input;
    if (input instanceof ArrayBuffer) return new Uint8Array(input);
    throw new TypeError('magstation: the input is a string, a Uint8Array or an ArrayBuffer');
}

// One run of a program of the binary, with `input` on standard input.
async function runProgram(compiled, argv, input) {
    const bytes = inputBytes(input);
    let position = 0;
    const out = new ByteSink(), err = new ByteSink();
    const diagnostics = [];
    const instance = await magstationFactory(instanceSettings(compiled, {
        // Devices, not terminals: the programs see redirected streams.
        stdin: () => (position < bytes.length ? bytes[position++] : null),
        stdout: (byte) => out.push(byte & 0xff),
        stderr: (byte) => err.push(byte & 0xff),
        printErr: (text) => diagnostics.push(text),
        // exit() and _exit() end the run by throwing emscripten's ExitStatus,
        // which callMain catches; the default would end Node's process.
        quit(status, thrown) { throw thrown; },
    }));
    let status;
    try {
        status = instance.callMain(argv);
    } catch (e) {
        const detail = diagnostics.length > 0 ? `: ${diagnostics.join('\n')}` : '';
        throw new Error(`magstation: the ${argv[0]} program stopped abnormally (${e})${detail}`, { cause: e });
    }
    const stdoutBytes = out.view().slice(), stderrBytes = err.view().slice();
    return {
        stdout: decoder.decode(stdoutBytes),
        stderr: decoder.decode(stderrBytes),
        status,
        stdoutBytes,
        stderrBytes,
    };
}

// What a value is, for a message.
const kindOf = (value) => (value === null ? 'null' : Array.isArray(value) ? 'an array' : typeof value);

// A number argument of compute: a number or a TypeError. A NaN goes on as
// the one quiet NaN: its bits are no value of JavaScript's, and V8 hands a
// signalling NaN read from a Float32Array to the binary quieted or as it
// is, as the caller happens to be compiled, so that the same call would
// see different inputs before and after V8 optimises it.
function numberArgument(value, name) {
    if (typeof value !== 'number') throw new TypeError(`magstation: ${name} is a number, not ${kindOf(value)}`);
    return value !== value ? NaN : value;
}

// A fault number: an integer of the C interface's int.
function faultNumber(fault) {
    if (typeof fault !== 'number') throw new TypeError(`magstation: a fault number is a number, not ${kindOf(fault)}`);
    if (!Number.isInteger(fault) || fault < -0x80000000 || fault > 0x7fffffff) {
        throw new RangeError(`magstation: a fault number is an integer in -2147483648 ... 2147483647, not ${fault}`);
    }
    return fault;
}

function floats(values, name) {
    if (values instanceof Float32Array) return values;
    if (ArrayBuffer.isView(values) && !(values instanceof DataView)) return Float32Array.from(values);
    if (values !== null && typeof values === 'object' && typeof values.length === 'number') {
        for (let i = 0; i < values.length; ++i) {
            if (typeof values[i] !== 'number') {
                throw new TypeError(`magstation: ${name}[${i}] is a number, not ${kindOf(values[i])}`);
            }
        }
        return Float32Array.from(values);
    }
    throw new TypeError(`magstation: ${name} is a Float32Array or an array of numbers, not ${kindOf(values)}`);
}

// Every NaN among `count` floats of the binary's memory from word `from`
// made the quiet NaN that compute passes (0x7fc00000), so that computeArray
// hands the binary what compute hands it.
const QUIET_NAN_BITS = 0x7fc00000;
function quietNaNs(words, from, count) {
    for (let i = from; i < from + count; ++i) {
        if ((words[i] & 0x7fffffff) > 0x7f800000) words[i] = QUIET_NAN_BITS;
    }
}

// What magstation_web_read_coordinate returns (web/module/coordinates.hpp).
const COORDINATE_PROBLEMS = [undefined, 'not-a-number', 'bad-part', 'bad-hemisphere', 'beyond-hemisphere'];
const COORDINATE_BEYOND_HEMISPHERE = 4;
const AXES = [null, 'latitude', 'longitude'];
const COORDINATE_TEXT_MAX = 128;

function makeApi(core, compiled) {
    const text = (pointer) => core.UTF8ToString(pointer);
    const version = text(core._magstation_version());
    // The texts of the fault numbers met so far: a few, as only the fault
    // numbers themselves are kept, not every number a caller asks about.
    const faultTexts = new Map();
    const faultTextsOf = (fault) => {
        let texts = faultTexts.get(fault);
        if (texts === undefined) {
            texts = { code: text(core._magstation_fault_code(fault)), text: text(core._magstation_fault_text(fault)) };
            if (texts.code !== '?') faultTexts.set(fault, texts);
        }
        return texts;
    };
    // One station's struct, kept for compute.
    const scratch = core._malloc(STATION_BYTES);

    function compute(latitude, longitude, altitudeKm = DEFAULT_ALTITUDE_KM) {
        const lat = numberArgument(latitude, 'the latitude'), lon = numberArgument(longitude, 'the longitude');
        const alt = numberArgument(altitudeKm, 'the altitude');
        // The numbers reach the C function as floats, rounded as Math.fround rounds.
        const fault = core._magstation_compute(lat, lon, alt, scratch);
        const heap = core.HEAPF32, base = scratch >> 2;
        const station = {};
        for (let q = 0; q < STATION_FLOATS; ++q) station[QUANTITIES[q]] = fault === 0 ? heap[base + q] : NaN;
        const texts = faultTextsOf(fault);
        station.fault = fault;
        station.faultCode = texts.code;
        station.faultText = texts.text;
        return station;
    }

    function computeArray(latitude, longitude, altitudeKm = DEFAULT_ALTITUDE_KM) {
        const lat = floats(latitude, 'latitude'), lon = floats(longitude, 'longitude');
        if (lat.length !== lon.length) {
            throw new RangeError(`magstation: ${lat.length} latitudes but ${lon.length} longitudes`);
        }
        const count = lat.length;
        const each = typeof altitudeKm !== 'number';
        const alt = each ? floats(altitudeKm, 'altitudeKm') : null;
        const altitude = each ? 0 : numberArgument(altitudeKm, 'the altitude');
        if (each && alt.length !== count) {
            throw new RangeError(`magstation: ${count} stations but ${alt.length} altitudes`);
        }
        const result = {};
        for (const name of QUANTITIES) result[name] = new Float32Array(count);
        result.fault = new Int32Array(count);
        const columns = QUANTITIES.map((name) => result[name]);

        const chunk = Math.min(CHUNK, count);
        if (chunk === 0) return result;
        const bytes = chunk * (3 * 4 + STATION_BYTES + 4);
        const block = core._malloc(bytes);
        if (block === 0) throw new RangeError(`magstation: no memory for ${chunk} stations`);
        try {
            const latPointer = block, lonPointer = latPointer + 4 * chunk, altPointer = lonPointer + 4 * chunk;
            const outPointer = altPointer + 4 * chunk, faultPointer = outPointer + STATION_BYTES * chunk;
            for (let first = 0; first < count; first += chunk) {
                const n = Math.min(chunk, count - first);
                // The views are taken afresh: memory growth replaces the heap's buffer.
                let heap = core.HEAPF32;
                const words = core.HEAPU32;
                heap.set(lat.subarray(first, first + n), latPointer >> 2);
                heap.set(lon.subarray(first, first + n), lonPointer >> 2);
                quietNaNs(words, latPointer >> 2, n);
                quietNaNs(words, lonPointer >> 2, n);
                if (each) {
                    heap.set(alt.subarray(first, first + n), altPointer >> 2);
                    quietNaNs(words, altPointer >> 2, n);
                    core._magstation_web_compute_each(n, latPointer, lonPointer, altPointer, outPointer, faultPointer);
                } else {
                    core._magstation_compute_array(n, latPointer, lonPointer, altitude, outPointer, faultPointer, 1);
                }
                heap = core.HEAPF32;
                const faults = core.HEAP32.subarray(faultPointer >> 2, (faultPointer >> 2) + n);
                result.fault.set(faults, first);
                for (let i = 0; i < n; ++i) {
                    const base = (outPointer >> 2) + i * STATION_FLOATS, to = first + i;
                    if (faults[i] === 0) {
                        for (let q = 0; q < STATION_FLOATS; ++q) columns[q][to] = heap[base + q];
                    } else {
                        for (let q = 0; q < STATION_FLOATS; ++q) columns[q][to] = NaN;
                    }
                }
            }
        } finally {
            core._free(block);
        }
        return result;
    }

    // One latitude or longitude, read by the table tool's reader.
    function readCoordinate(input) {
        if (typeof input !== 'string') throw new TypeError(`magstation: a coordinate is a string, not ${kindOf(input)}`);
        // The blanks and tabs around a field are the table's line division's.
        const field = input.replace(/^[ \t]+|[ \t]+$/g, '');
        const bytes = encoder.encode(field);
        const block = core._malloc(8 + COORDINATE_TEXT_MAX + bytes.length);
        if (block === 0) throw new RangeError(`magstation: no memory for a text of ${bytes.length} bytes`);
        try {
            const degreesPointer = block, axisPointer = block + 4, outPointer = block + 8;
            const textPointer = outPointer + COORDINATE_TEXT_MAX;
            core.HEAPU8.set(bytes, textPointer);
            const problem = core._magstation_web_read_coordinate(textPointer, bytes.length, degreesPointer, axisPointer,
                                                                 outPointer, COORDINATE_TEXT_MAX);
            const said = text(outPointer);
            if (problem === 0) {
                const degrees = core.HEAPF32[degreesPointer >> 2], axis = AXES[core.HEAP32[axisPointer >> 2]];
                return { degrees, axis, decimal: said };
            }
            const message = `magstation: "${field}": ${said}`;
            const error = problem === COORDINATE_BEYOND_HEMISPHERE ? new RangeError(message) : new SyntaxError(message);
            error.problem = COORDINATE_PROBLEMS[problem];
            error.reason = said;
            throw error;
        } finally {
            core._free(block);
        }
    }

    const toArgs = (args) => {
        if (!Array.isArray(args)) throw new TypeError('magstation: the arguments are an array of strings');
        return args.map(String);
    };

    return Object.freeze({
        version,
        quantities: QUANTITIES,
        compute,
        computeArray,
        readCoordinate,
        faultCode: (fault) => faultTextsOf(faultNumber(fault)).code,
        faultText: (fault) => faultTextsOf(faultNumber(fault)).text,
        table: async (input, args = []) => runProgram(compiled, ['table', ...toArgs(args)], input),
        dialogue: async (input) => runProgram(compiled, ['dialogue'], input),
    });
}

export default async function createMagstation(options = {}) {
    if (IS_NODE) await nodeShims();
    const compiled = await compileBinary(options);
    const core = await magstationFactory(instanceSettings(compiled, {}));
    return makeApi(core, compiled);
}

export { createMagstation, QUANTITIES as quantities };
