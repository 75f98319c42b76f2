// computeArray's throughput under Node, one thread: random stations over
// the globe at 300 km, in Float32Arrays.
//   node bench/wasm_node_bench.mjs [MODULE] [STATIONS]
// MODULE defaults to the wasm build's build/wasm/web/magstation.mjs.
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const modulePath = process.argv[2] ?? path.resolve(here, '../build/wasm/web/magstation.mjs');
const count = Number(process.argv[3] ?? 200000);

const { default: createMagstation } = await import(pathToFileURL(modulePath).href);
const m = await createMagstation();

let state = 0x12345678;
const next = () => {
    state ^= state << 13;
    state ^= state >>> 17;
    state ^= state << 5;
    return (state >>> 0) / 4294967296;
};
const lat = new Float32Array(count), lon = new Float32Array(count);
for (let i = 0; i < count; ++i) {
    lat[i] = 180 * next() - 90;
    lon[i] = 360 * next();
}

m.computeArray(lat.subarray(0, 1000), lon.subarray(0, 1000));  // warm-up
const start = process.hrtime.bigint();
const r = m.computeArray(lat, lon, 300);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const faults = r.fault.reduce((n, f) => n + (f !== 0), 0);
console.log(`${count} stations in ${seconds.toFixed(2)} s: ${Math.round(count / seconds)} stations/s, ` +
            `${(1e6 * seconds / count).toFixed(1)} us a station, ${faults} faults (magstation ${m.version}, node ${process.version})`);
