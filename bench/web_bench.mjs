// The web build's speed and size: computeArray's stations per second under
// Node and in headless Chromium, the time the page takes to compute and
// draw its 1° world map, and magstation.wasm's size, raw and gzipped.
//
//   node bench/web_bench.mjs [WEB_DIR] [--stations N]
//
// WEB_DIR (default build/wasm/web) holds the page and the module. The
// stations are random, the same each run (latitude -90 ... 90, longitude
// 0 ... 360, 300 km); N is 100000 by default. Chromium is started as the
// browser tests start it (tests/web/browser/harness.mjs).
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { gzipSync } from 'node:zlib';
import { launch, serve, webDir } from '../tests/web/browser/harness.mjs';

const args = process.argv.slice(2);
let stations = 100000;
const at = args.indexOf('--stations');
if (at >= 0) {
  stations = Number(args[at + 1]);
  args.splice(at, 2);
}
if (!(Number.isInteger(stations) && stations > 0)) {
  console.error('usage: node bench/web_bench.mjs [WEB_DIR] [--stations N]');
  process.exit(2);
}
const dir = webDir(args[0]);

// The stations, from a small xorshift generator: the same in Node and in
// the page, which gets this function's text.
function randomStations(n) {
  let s = 0x2545f491;
  const next = () => {
    s ^= s << 13;
    s ^= s >>> 17;
    s ^= s << 5;
    return (s >>> 0) / 4294967296;
  };
  const lat = new Float32Array(n);
  const lon = new Float32Array(n);
  for (let k = 0; k < n; k++) {
    lat[k] = next() * 180 - 90;
    lon[k] = next() * 360;
  }
  return { lat, lon };
}

// Stations per second of computeArray, after a short warm-up.
function rate(m, n) {
  const { lat, lon } = randomStations(n);
  m.computeArray(lat.subarray(0, 1000), lon.subarray(0, 1000), 300);
  const t0 = performance.now();
  const r = m.computeArray(lat, lon, 300);
  const seconds = (performance.now() - t0) / 1000;
  let faults = 0;
  for (const f of r.fault) if (f !== 0) faults++;
  return { perSecond: n / seconds, seconds, faults };
}

const show = (what, value) => console.log(`${what.padEnd(46)} ${value}`);
const perStation = (r) => `${Math.round(r.perSecond).toLocaleString('en')} stations/s (${(1e6 / r.perSecond).toFixed(2)} µs each, ${r.seconds.toFixed(2)} s, ${r.faults} faults)`;

console.log(`magstation web benchmark: ${dir}, ${stations} random stations at 300 km`);
const wasm = readFileSync(join(dir, 'magstation.wasm'));
show('magstation.wasm', `${wasm.length} bytes, gzip -9 ${gzipSync(wasm, { level: 9 }).length} bytes`);

const { default: createMagstation } = await import(pathToFileURL(join(dir, 'magstation.mjs')).href);
const node = await createMagstation();
show(`computeArray, Node ${process.version}`, perStation(rate(node, stations)));

const server = await serve(dir);
const browser = await launch();
try {
  const page = await browser.context.newPage();
  await page.goto(server.url);
  await page.waitForSelector('#map[data-state="drawn"]', { timeout: 600000 });
  const map = await page.$eval('#map', (c) => ({ ...c.dataset }));
  const version = browser.context.browser()?.version() ?? (await page.evaluate(() => navigator.userAgent));
  const inPage = await page.evaluate(
    ([source, rateSource, n]) => {
      const randomStations = new Function(`return ${source}`)();
      const rate = new Function('randomStations', `return ${rateSource}`)(randomStations);
      return rate(window.magstationPage.module, n);
    },
    [randomStations.toString(), rate.toString(), stations],
  );
  show(`computeArray, Chromium ${version}`, perStation(inPage));
  show('1° map (360 × 180 cells), compute and draw', `${map.drawMs} ms (computeArray ${map.computeMs} ms)`);
  await page.check('input[name="quantity"][value="fh"]');
  await page.waitForSelector('#map[data-quantity="fh"]');
  show('map redrawn for fH (no computing)', `${await page.getAttribute('#map', 'data-render-ms')} ms`);
} finally {
  await browser.close();
  await server.close();
}
