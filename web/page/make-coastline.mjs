// Writes the page's coastlines: the outlines of Natural Earth's 1:110m land
// polygons (world-atlas's land-110m.json, public domain), as polylines of
// longitude, latitude pairs in degrees (-180 ... 180), rounded to 0.01°.
//
// The polygons are cut along the antimeridian, and Antarctica's is closed
// along the south pole: those edges are no coast, and drawn on the map's
// frame they would only thicken it, so they are left out, which splits
// a ring into the polylines between them. So is a step of more than 180°
// in longitude: a ring that crosses the antimeridian (Chukotka, Fiji), which
// drawn as it is would cross the whole map.
//
//   node make-coastline.mjs NODE_MODULES OUTPUT.json
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';

const [nodeModules, output] = process.argv.slice(2);
if (!nodeModules || !output) {
  console.error('usage: node make-coastline.mjs NODE_MODULES OUTPUT.json');
  process.exit(2);
}
// Packages resolve from the folder that holds NODE_MODULES.
const require = createRequire(join(dirname(resolve(nodeModules)), 'package.json'));
const topojson = require('topojson-client');
const atlasFile = require.resolve('world-atlas/land-110m.json');
const atlasVersion = JSON.parse(readFileSync(require.resolve('world-atlas/package.json'), 'utf8')).version;
const topology = JSON.parse(readFileSync(atlasFile, 'utf8'));
const land = topojson.feature(topology, topology.objects.land);

const round = (x) => Math.round(x * 100) / 100;
const onFrame = (a, b) =>
  Math.abs(a[0] - b[0]) > 180 ||
  (Math.abs(a[0]) > 179.99 && Math.abs(b[0]) > 179.99 && Math.sign(a[0]) === Math.sign(b[0])) ||
  (a[1] < -89.99 && b[1] < -89.99);

const lines = [];
function addRing(ring) {
  let line = [];
  const flush = () => {
    if (line.length >= 4) lines.push(line);
    line = [];
  };
  for (let k = 0; k < ring.length; k++) {
    const p = ring[k];
    if (k > 0 && onFrame(ring[k - 1], p)) flush();
    const x = round(p[0]);
    const y = round(p[1]);
    if (line.length >= 2 && line[line.length - 2] === x && line[line.length - 1] === y) continue;
    line.push(x, y);
  }
  flush();
}
for (const feature of land.features) {
  const g = feature.geometry;
  const polygons = g.type === 'Polygon' ? [g.coordinates] : g.coordinates;
  for (const polygon of polygons) for (const ring of polygon) addRing(ring);
}

const data = {
  source: `Natural Earth 1:110m land (public domain), from world-atlas ${atlasVersion} land-110m.json`,
  lines,
};
writeFileSync(output, JSON.stringify(data) + '\n');
