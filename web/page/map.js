// The world map: modified dip or fH at 300 km on a 1° grid, colour-mapped,
// with coastlines, the dip equator, a graticule and a colour bar, all drawn
// in one canvas. Longitudes run -180 ... 180 (Greenwich in the middle); the
// model takes them so, as it takes 0 ... 360.
//
// The grid is the map's 360 × 180 cells of 1°, each computed at its centre
// (89.5 ... -89.5, -179.5 ... 179.5), as a raster of the field is: no
// station on a pole or on the seam, where a model's trigonometry is at its
// special values and the fast path leaves more to the exact one. It is
// computed once, in chunks of rows sized to take about CHUNK_MS each, so
// that the page stays responsive while it fills in; switching the quantity
// or resizing only redraws.

export const GRID = { nLon: 360, nLat: 180, lon0: -179.5, lat0: 89.5, step: 1 };
const CHUNK_MS = 25;
const REDRAW_MS = 250;

// Lets the browser handle input and paint between two chunks. A chain of
// setTimeout(0) is held to 4 ms a step, which over the map's chunks
// would add most of a second; scheduler.yield is not.
const yieldToBrowser = () =>
  globalThis.scheduler?.yield ? globalThis.scheduler.yield() : new Promise((resolve) => setTimeout(resolve, 0));

// Colour ramps: [position 0 ... 1, r, g, b].
const RAMPS = {
  // Red-blue diverging, white at zero: north-pointing dip in red.
  modip: [
    [0, 33, 102, 172], [0.17, 103, 169, 207], [0.33, 209, 229, 240], [0.5, 247, 247, 247],
    [0.67, 253, 219, 199], [0.83, 239, 138, 98], [1, 178, 24, 43],
  ],
  // Perceptually even, dark (low) to yellow (high).
  fh: [[0, 68, 1, 84], [0.25, 59, 82, 139], [0.5, 33, 145, 140], [0.75, 94, 201, 98], [1, 253, 231, 37]],
};

export const QUANTITIES = {
  modip: { title: 'Modified dip at 300 km (degrees)', unit: '°' },
  fh: { title: 'Electron gyrofrequency fH at 300 km (MHz)', unit: 'MHz' },
};

function lookupTable(stops) {
  const lut = new Uint8ClampedArray(256 * 3);
  for (let k = 0; k < 256; k++) {
    const t = k / 255;
    let s = 1;
    while (s < stops.length - 1 && stops[s][0] < t) s++;
    const [t0, r0, g0, b0] = stops[s - 1];
    const [t1, r1, g1, b1] = stops[s];
    const f = (t - t0) / (t1 - t0);
    lut[3 * k] = r0 + f * (r1 - r0);
    lut[3 * k + 1] = g0 + f * (g1 - g0);
    lut[3 * k + 2] = b0 + f * (b1 - b0);
  }
  return lut;
}
const LUTS = { modip: lookupTable(RAMPS.modip), fh: lookupTable(RAMPS.fh) };

// The colour scale of a quantity: fixed for modip, from the data for fH.
function scaleOf(quantity, values) {
  if (quantity === 'modip') return { lo: -90, hi: 90, ticks: [-90, -60, -30, 0, 30, 60, 90], digits: 0 };
  let min = Infinity;
  let max = -Infinity;
  for (const v of values) {
    if (v < min) min = v;
    if (v > max) max = v;
  }
  if (!(min <= max)) return { lo: 0, hi: 2, ticks: [0, 0.5, 1, 1.5, 2], digits: 1 };
  const lo = Math.floor(min * 10) / 10;
  const hi = Math.max(Math.ceil(max * 10) / 10, lo + 0.1);
  const step = hi - lo > 0.8 ? 0.2 : 0.1;
  const ticks = [];
  for (let t = Math.ceil(lo / step - 1e-9) * step; t <= hi + 1e-9; t += step) ticks.push(Math.round(t * 10) / 10);
  return { lo, hi, ticks, digits: 1 };
}

// Labels in degrees north and east.
function latLabel(lat) {
  return lat === 0 ? '0°' : `${Math.abs(lat)}°${lat > 0 ? 'N' : 'S'}`;
}
function lonLabel(lon) {
  return lon === 0 || Math.abs(lon) === 180 ? `${Math.abs(lon)}°` : `${Math.abs(lon)}°${lon > 0 ? 'E' : 'W'}`;
}

// The dip equator: the zero contour of a grid by marching squares, as
// segments in grid coordinates (column, row), rows from the north. The
// columns go round the globe: the last one's squares join it to the first,
// and their segments' columns run past nLon - 1.
export function zeroContour(values, nLon, nLat, rows = nLat) {
  const segments = [];
  const cross = (a, b) => a < 0 !== b < 0;
  const at = (a, b) => a / (a - b);
  for (let j = 0; j + 1 < rows; j++) {
    for (let i = 0; i < nLon; i++) {
      const east = (i + 1) % nLon;
      const v00 = values[j * nLon + i];
      const v10 = values[j * nLon + east];
      const v01 = values[(j + 1) * nLon + i];
      const v11 = values[(j + 1) * nLon + east];
      if (Number.isNaN(v00 + v10 + v01 + v11)) continue;
      const top = cross(v00, v10) ? [i + at(v00, v10), j] : null;
      const bottom = cross(v01, v11) ? [i + at(v01, v11), j + 1] : null;
      const left = cross(v00, v01) ? [i, j + at(v00, v01)] : null;
      const right = cross(v10, v11) ? [i + 1, j + at(v10, v11)] : null;
      const points = [top, right, bottom, left].filter(Boolean);
      if (points.length === 2) {
        segments.push(points[0], points[1]);
      } else if (points.length === 4) {
        // A saddle: the cell's centre tells which corners join.
        const centre = (v00 + v10 + v01 + v11) / 4;
        if (centre < 0 === v00 < 0) segments.push(top, right, left, bottom);
        else segments.push(top, left, right, bottom);
      }
    }
  }
  return segments;
}

export class WorldMap {
  constructor(canvas, { onPick, onCursor, coastline }) {
    this.canvas = canvas;
    this.onPick = onPick;
    this.onCursor = onCursor;
    this.coastline = coastline;
    this.quantity = 'modip';
    this.cursor = null;
    this.rowsDone = 0;
    this.gridRuns = 0;
    const n = GRID.nLon * GRID.nLat;
    this.values = { modip: new Float32Array(n).fill(NaN), fh: new Float32Array(n).fill(NaN) };
    this.image = document.createElement('canvas');
    this.image.width = GRID.nLon;
    this.image.height = GRID.nLat;

    canvas.addEventListener('click', (e) => this.click(e));
    canvas.addEventListener('keydown', (e) => this.key(e));
    canvas.addEventListener('focus', () => {
      if (!this.cursor) this.setCursor(0, 0);
      this.announceCursor();
    });
    new ResizeObserver(() => this.draw()).observe(canvas.parentElement);
    this.canvas.dataset.state = 'computing';
  }

  // The map's geometry in CSS pixels for the width it has.
  layout() {
    const width = Math.max(260, Math.round(this.canvas.parentElement.clientWidth));
    const narrow = width < 560;
    const font = narrow ? 10 : 12;
    const left = narrow ? 30 : 40;
    const right = narrow ? 10 : 16;
    const top = 10;
    const mapW = width - left - right;
    const mapH = mapW / 2;
    const lonLabels = font + 10;
    const bar = 3 * font + 30;
    return { width, height: Math.round(top + mapH + lonLabels + bar), left, top, mapW, mapH, font, lonLabels,
      step: narrow ? 60 : 30 };
  }

  x(lon, g = this.geometry) {
    return g.left + ((lon + 180) / 360) * g.mapW;
  }
  y(lat, g = this.geometry) {
    return g.top + ((90 - lat) / 180) * g.mapH;
  }

  // The canvas bitmap's pixel of a point (for tests and tools).
  pixelOf(lat, lon) {
    const dpr = this.canvas.width / this.geometry.width;
    return { x: Math.round(this.x(lon) * dpr), y: Math.round(this.y(lat) * dpr) };
  }

  // The grid's stations, row by row from the north.
  static stations() {
    const n = GRID.nLon * GRID.nLat;
    const lat = new Float32Array(n);
    const lon = new Float32Array(n);
    for (let j = 0; j < GRID.nLat; j++) {
      for (let i = 0; i < GRID.nLon; i++) {
        lat[j * GRID.nLon + i] = GRID.lat0 - j * GRID.step;
        lon[j * GRID.nLon + i] = GRID.lon0 + i * GRID.step;
      }
    }
    return { lat, lon };
  }

  // Computes the grid with the module, drawing as rows arrive; resolves
  // with the time it took, from the first call to the last drawing.
  async compute(module, altKm = 300, onProgress = () => {}) {
    const start = performance.now();
    this.gridRuns++;
    this.canvas.dataset.gridRuns = String(this.gridRuns);
    this.canvas.dataset.state = 'computing';
    const { lat, lon } = WorldMap.stations();
    const nLon = GRID.nLon;
    let rowsPerChunk = 1;
    let computeMs = 0;
    let lastDraw = start;
    this.rowsDone = 0;
    while (this.rowsDone < GRID.nLat) {
      const rows = Math.min(rowsPerChunk, GRID.nLat - this.rowsDone);
      const a = this.rowsDone * nLon;
      const b = a + rows * nLon;
      const t0 = performance.now();
      const r = module.computeArray(lat.subarray(a, b), lon.subarray(a, b), altKm);
      const dt = performance.now() - t0;
      computeMs += dt;
      this.values.modip.set(r.modip, a);
      this.values.fh.set(r.fh, a);
      this.rowsDone += rows;
      rowsPerChunk = Math.max(1, Math.min(GRID.nLat, Math.floor((rows * CHUNK_MS) / Math.max(dt, 0.05))));
      onProgress(this.rowsDone / GRID.nLat);
      if (this.rowsDone < GRID.nLat) {
        if (performance.now() - lastDraw > REDRAW_MS) {
          this.draw();
          lastDraw = performance.now();
        }
        await yieldToBrowser();
      }
    }
    this.draw();
    const end = performance.now();
    const ms = end - start;
    performance.measure('magstation-map-draw', { start, end });
    Object.assign(this.canvas.dataset, { state: 'drawn', drawMs: ms.toFixed(1), computeMs: computeMs.toFixed(1) });
    return ms;
  }

  setQuantity(quantity) {
    this.quantity = quantity;
    this.draw();
  }

  setCursor(lat, lon) {
    this.cursor = { lat: Math.max(-90, Math.min(90, lat)), lon: ((((lon + 180) % 360) + 360) % 360) - 180 };
    if (lon === 180) this.cursor.lon = 180;
    this.draw();
  }

  announceCursor() {
    if (this.cursor && this.onCursor) this.onCursor(this.cursor.lat, this.cursor.lon);
  }

  click(e) {
    const g = this.geometry;
    const rect = this.canvas.getBoundingClientRect();
    const x = ((e.clientX - rect.left) * g.width) / rect.width;
    const y = ((e.clientY - rect.top) * g.height) / rect.height;
    if (x < g.left || x > g.left + g.mapW || y < g.top || y > g.top + g.mapH) return;
    const lat = Math.round((90 - ((y - g.top) / g.mapH) * 180) * 10) / 10;
    const lon = Math.round((((x - g.left) / g.mapW) * 360 - 180) * 10) / 10;
    this.setCursor(lat, lon);
    this.onPick(this.cursor.lat, this.cursor.lon);
  }

  key(e) {
    const step = e.shiftKey ? 10 : 1;
    const moves = { ArrowUp: [step, 0], ArrowDown: [-step, 0], ArrowLeft: [0, -step], ArrowRight: [0, step] };
    if (e.key in moves) {
      e.preventDefault();
      const c = this.cursor ?? { lat: 0, lon: 0 };
      const [dLat, dLon] = moves[e.key];
      // Ten-times values keep the steps free of binary fractions.
      this.setCursor(Math.round(c.lat * 10 + dLat * 10) / 10, Math.round(c.lon * 10 + dLon * 10) / 10);
      this.announceCursor();
    } else if ((e.key === 'Enter' || e.key === ' ') && this.cursor) {
      e.preventDefault();
      this.onPick(this.cursor.lat, this.cursor.lon);
    }
  }

  draw() {
    const t0 = performance.now();
    const g = (this.geometry = this.layout());
    const dpr = window.devicePixelRatio || 1;
    const canvas = this.canvas;
    const w = Math.round(g.width * dpr);
    const h = Math.round(g.height * dpr);
    if (canvas.width !== w || canvas.height !== h) {
      canvas.width = w;
      canvas.height = h;
    }
    const ctx = canvas.getContext('2d');
    ctx.setTransform(dpr, 0, 0, dpr, 0, 0);
    ctx.fillStyle = '#ffffff';
    ctx.fillRect(0, 0, g.width, g.height);

    const values = this.values[this.quantity];
    const scale = scaleOf(this.quantity, values.subarray(0, this.rowsDone * GRID.nLon));
    this.drawField(ctx, g, values, scale);

    ctx.save();
    ctx.beginPath();
    ctx.rect(g.left, g.top, g.mapW, g.mapH);
    ctx.clip();
    this.drawGraticule(ctx, g);
    this.drawCoastline(ctx, g);
    this.drawDipEquator(ctx, g);
    this.drawCursor(ctx, g);
    ctx.restore();

    ctx.strokeStyle = '#1b1f24';
    ctx.lineWidth = 1;
    ctx.strokeRect(g.left + 0.5, g.top + 0.5, g.mapW - 1, g.mapH - 1);
    this.drawLabels(ctx, g);
    this.drawColourBar(ctx, g, scale);

    canvas.dataset.quantity = this.quantity;
    canvas.dataset.renderMs = (performance.now() - t0).toFixed(1);
  }

  drawField(ctx, g, values, scale) {
    const lut = LUTS[this.quantity];
    const image = this.image.getContext('2d');
    const pixels = image.createImageData(GRID.nLon, GRID.nLat);
    const data = pixels.data;
    const span = scale.hi - scale.lo;
    for (let k = 0; k < values.length; k++) {
      const v = values[k];
      if (Number.isNaN(v)) continue; // not computed yet, or a fault: left clear
      const c = 3 * Math.round(Math.max(0, Math.min(1, (v - scale.lo) / span)) * 255);
      data[4 * k] = lut[c];
      data[4 * k + 1] = lut[c + 1];
      data[4 * k + 2] = lut[c + 2];
      data[4 * k + 3] = 255;
    }
    image.putImageData(pixels, 0, 0);
    ctx.save();
    ctx.beginPath();
    ctx.rect(g.left, g.top, g.mapW, g.mapH);
    ctx.clip();
    ctx.fillStyle = '#dde3e8';
    ctx.fillRect(g.left, g.top, g.mapW, g.mapH);
    // Each grid value is its pixel's centre, and the pixels fill the map.
    ctx.imageSmoothingEnabled = true;
    ctx.imageSmoothingQuality = 'high';
    const cell = g.mapW / 360;
    ctx.drawImage(this.image, g.left, g.top, cell * GRID.nLon, cell * GRID.nLat);
    ctx.restore();
  }

  drawGraticule(ctx, g) {
    ctx.strokeStyle = 'rgba(27, 31, 36, 0.28)';
    ctx.lineWidth = 1;
    ctx.beginPath();
    for (let lon = -180 + g.step; lon < 180; lon += g.step) {
      const x = Math.round(this.x(lon)) + 0.5;
      ctx.moveTo(x, g.top);
      ctx.lineTo(x, g.top + g.mapH);
    }
    for (let lat = -60; lat <= 60; lat += 30) {
      const y = Math.round(this.y(lat)) + 0.5;
      ctx.moveTo(g.left, y);
      ctx.lineTo(g.left + g.mapW, y);
    }
    ctx.stroke();
  }

  drawCoastline(ctx, g) {
    if (!this.coastline) return;
    const path = new Path2D();
    for (const line of this.coastline.lines) {
      path.moveTo(this.x(line[0]), this.y(line[1]));
      for (let k = 2; k < line.length; k += 2) path.lineTo(this.x(line[k]), this.y(line[k + 1]));
    }
    const width = g.mapW < 500 ? 0.6 : 0.9;
    ctx.lineJoin = 'round';
    // fH's colours run to a dark violet, where a dark coast needs a light edge.
    if (this.quantity === 'fh') {
      ctx.strokeStyle = 'rgba(255, 255, 255, 0.45)';
      ctx.lineWidth = width + 1.5;
      ctx.stroke(path);
    }
    ctx.strokeStyle = '#3a3f45';
    ctx.lineWidth = width;
    ctx.stroke(path);
  }

  drawDipEquator(ctx, g) {
    const segments = zeroContour(this.values.modip, GRID.nLon, GRID.nLat, this.rowsDone);
    if (segments.length === 0) return;
    const cell = g.mapW / 360;
    // A grid point (column, row) on the map; a segment across the seam is
    // drawn at both edges, and the clip keeps what falls on the map.
    const px = (i) => g.left + (i + 0.5) * cell;
    const py = (j) => g.top + (j + 0.5) * cell;
    const path = new Path2D();
    for (let k = 0; k < segments.length; k += 2) {
      const [i0, j0] = segments[k];
      const [i1, j1] = segments[k + 1];
      for (const shift of i0 > GRID.nLon - 1 || i1 > GRID.nLon - 1 ? [0, -GRID.nLon] : [0]) {
        path.moveTo(px(i0 + shift), py(j0));
        path.lineTo(px(i1 + shift), py(j1));
      }
    }
    ctx.save();
    ctx.beginPath();
    ctx.rect(g.left, g.top, g.mapW, g.mapH);
    ctx.clip();
    ctx.lineCap = 'round';
    ctx.strokeStyle = 'rgba(255, 255, 255, 0.85)';
    ctx.lineWidth = g.mapW < 500 ? 3.5 : 5;
    ctx.stroke(path);
    ctx.strokeStyle = '#000000';
    ctx.lineWidth = g.mapW < 500 ? 2 : 2.75;
    ctx.stroke(path);
    ctx.restore();
  }

  drawCursor(ctx, g) {
    if (!this.cursor) return;
    const x = this.x(this.cursor.lon);
    const y = this.y(this.cursor.lat);
    const r = g.mapW < 500 ? 5 : 7;
    for (const [colour, width] of [['#ffffff', 4], ['#c2185b', 2]]) {
      ctx.strokeStyle = colour;
      ctx.lineWidth = width;
      ctx.beginPath();
      ctx.arc(x, y, r, 0, 2 * Math.PI);
      ctx.moveTo(x - 2 * r, y);
      ctx.lineTo(x - r, y);
      ctx.moveTo(x + r, y);
      ctx.lineTo(x + 2 * r, y);
      ctx.moveTo(x, y - 2 * r);
      ctx.lineTo(x, y - r);
      ctx.moveTo(x, y + r);
      ctx.lineTo(x, y + 2 * r);
      ctx.stroke();
    }
  }

  drawLabels(ctx, g) {
    ctx.fillStyle = '#1b1f24';
    ctx.font = `${g.font}px system-ui, "DejaVu Sans", sans-serif`;
    ctx.textAlign = 'right';
    ctx.textBaseline = 'middle';
    for (let lat = -90; lat <= 90; lat += 30) ctx.fillText(latLabel(lat), g.left - 4, this.y(lat));
    ctx.textAlign = 'center';
    ctx.textBaseline = 'top';
    for (let lon = -180; lon <= 180; lon += g.step) ctx.fillText(lonLabel(lon), this.x(lon), g.top + g.mapH + 4);
  }

  drawColourBar(ctx, g, scale) {
    const lut = LUTS[this.quantity];
    const barW = Math.min(g.mapW, Math.max(240, g.mapW * 0.6));
    const x0 = g.left + (g.mapW - barW) / 2;
    const y0 = g.top + g.mapH + g.lonLabels + g.font + 8;
    const barH = 12;
    ctx.fillStyle = '#1b1f24';
    ctx.textAlign = 'center';
    ctx.textBaseline = 'bottom';
    ctx.font = `600 ${g.font}px system-ui, "DejaVu Sans", sans-serif`;
    ctx.fillText(QUANTITIES[this.quantity].title, x0 + barW / 2, y0 - 3);
    const columns = Math.ceil(barW);
    for (let k = 0; k < columns; k++) {
      const c = 3 * Math.round((k / (columns - 1)) * 255);
      ctx.fillStyle = `rgb(${lut[c]}, ${lut[c + 1]}, ${lut[c + 2]})`;
      ctx.fillRect(x0 + k, y0, 1.5, barH);
    }
    ctx.strokeStyle = '#1b1f24';
    ctx.lineWidth = 1;
    ctx.strokeRect(x0 + 0.5, y0 + 0.5, barW - 1, barH - 1);
    ctx.font = `${g.font}px system-ui, "DejaVu Sans", sans-serif`;
    ctx.textBaseline = 'top';
    ctx.fillStyle = '#1b1f24';
    ctx.beginPath();
    for (const t of scale.ticks) {
      const x = x0 + ((t - scale.lo) / (scale.hi - scale.lo)) * barW;
      ctx.moveTo(x, y0 + barH);
      ctx.lineTo(x, y0 + barH + 4);
      const text = (this.quantity === 'modip' ? `${t}°` : t.toFixed(scale.digits)).replace('-', '\u2212');
      ctx.fillText(text, x, y0 + barH + 5);
    }
    ctx.stroke();
  }
}
