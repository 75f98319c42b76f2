// The page in headless Chromium: a station's results, the world map, the
// station list and the faults, against what the native programs write,
// with the page served from 127.0.0.1 and nothing fetched from elsewhere.
//
//   node --test tests/web/browser/page.test.mjs
// with MAGSTATION_WEB_DIR (default build/wasm/web) holding the page and
// the module, and MAGSTATION_TEST_ARTIFACTS where the screenshot goes.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { launch, serve, webDir } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const fixtures = join(here, 'fixtures');
const dir = webDir();
const artifacts = process.env.MAGSTATION_TEST_ARTIFACTS ?? join(dir, '..', 'web-test-artifacts');

// The native dialogue's four result lines (printf 'LAT,LON\nn\n' | magstation).
const DIALOGUE = {
  // 40°08'N, 105°14'W, as read: the floats' shortest texts.
  '40.133335,-105.23333': [
    '  GMlat, GMlong =    49.02  317.47 (Deg.)',
    ' MODIFIED DIP =   53.42 (Deg.)',
    ' fH=   1.372 (MHz)',
    ' DIP=  67.511 (Deg.)',
  ],
  // No station: what the dialogue writes all the same.
  '100,0': [
    '  GMlat, GMlong =    72.46  212.74 (Deg.)',
    ' MODIFIED DIP =   90.00 (Deg.)',
    ' fH=   1.442 (MHz)',
    ' DIP=  85.001 (Deg.)',
  ],
  '40,250': [
    '  GMlat, GMlong =    48.22  312.08 (Deg.)',
    ' MODIFIED DIP =   52.96 (Deg.)',
    ' fH=   1.352 (MHz)',
    ' DIP=  66.446 (Deg.)',
  ],
  '-33.9,18.4': [
    '  GMlat, GMlong =   -32.79   80.70 (Deg.)',
    ' MODIFIED DIP =  -50.77 (Deg.)',
    ' fH=    .743 (MHz)',
    ' DIP= -63.928 (Deg.)',
  ],
};
const NAMES = ['gm_lat', 'gm_long', 'modip', 'fh', 'dip', 'x_north', 'y_east', 'z_down', 'f_total', 'dec',
  'gm_lat_raw', 'gm_long_raw', 'modip_raw', 'dip_raw'];
const UNITS = { fh: 'MHz', x_north: 'G', y_east: 'G', z_down: 'G', f_total: 'G' };

const cases = JSON.parse(readFileSync(join(fixtures, 'cases.json'), 'utf8'));
const expected = (name, part) => readFileSync(join(fixtures, `${name}.${part}`), 'utf8');
// The native table's row of a station (lat and lon as written there), as
// a map from column name to text.
function nativeRow(name, lat, lon) {
  const row = nativeRows(name).find((r) => r.lat === lat && r.lon === lon);
  assert.ok(row, `${lat} ${lon} is in ${name}.stdout`);
  return row;
}
function nativeRows(name) {
  const [header, ...rows] = expected(name, 'stdout').trimEnd().split('\n');
  const columns = header.replace(/^# /, '').split(' ');
  return rows.map((r) => r.split(' ')).map((row) => Object.fromEntries(columns.map((c, k) => [c, row[k]])));
}

let server;
let browser;
const requests = [];
const scriptErrors = [];

before(async () => {
  server = await serve(dir);
  browser = await launch();
  browser.context.on('request', (request) => requests.push(request.url()));
});
after(async () => {
  await browser?.close();
  await server?.close();
});

async function open(query = '', viewport = { width: 1200, height: 900 }) {
  const page = await browser.context.newPage();
  await page.setViewportSize(viewport);
  page.on('pageerror', (e) => scriptErrors.push(e.message));
  page.on('console', (m) => {
    if (m.type() === 'error') scriptErrors.push(m.text());
  });
  await page.goto(server.url + query);
  await page.waitForFunction(() => document.documentElement.dataset.state === 'ready');
  return page;
}

async function submit(page, { lat, lon, alt = '300' }) {
  await page.fill('#lat', lat);
  await page.fill('#lon', lon);
  await page.fill('#alt', alt);
  await page.press('#alt', 'Enter');
  await page.waitForFunction(
    ([a, b]) => document.querySelector('#result h3')?.textContent.startsWith(`Station ${a}, ${b} `), [lat, lon]);
}

// Fills the form with an entry that is refused; resolves with the message.
async function refused(page, { lat, lon, alt = '300' }) {
  await page.fill('#lat', lat);
  await page.fill('#lon', lon);
  await page.fill('#alt', alt);
  await page.press('#alt', 'Enter');
  await page.waitForSelector('#form-error:not([hidden])');
  return page.textContent('#form-error');
}

const dialogueText = (page) => page.textContent('#result-dialogue');
const quantities = (page) =>
  page.$$eval('#result-quantities tbody tr', (rows) =>
    rows.map((r) => [...r.cells].map((c) => c.textContent)));

describe('a station', () => {
  let page;
  before(async () => (page = await open()));
  after(async () => page.close());

  for (const c of [
    { name: 'typed into the form', lat: '40', lon: '250' },
    { name: 'typed with a west longitude', lat: '40', lon: '-110', dialogue: '40,250' },
    { name: 'in the southern hemisphere', lat: '-33.9', lon: '18.4' },
  ]) {
    it(`shows the dialogue's lines and the 14 quantities of a station ${c.name}`, async () => {
      await submit(page, c);
      assert.equal(await dialogueText(page), DIALOGUE[c.dialogue ?? `${c.lat},${c.lon}`].join('\n'));
      const rows = await quantities(page);
      assert.deepEqual(rows.map((r) => r[0]), NAMES);
      for (const [name, , , unit] of rows) assert.equal(unit, UNITS[name] ?? '°', name);
      // The values: those of the native table's --all row.
      const native = nativeRow('free-form-all', c.lat, c.lon);
      for (const [name, , value] of rows) assert.equal(value, native[name], name);
      const url = new URL(page.url());
      assert.deepEqual(Object.fromEntries(url.searchParams), { lat: c.lat, lon: c.lon, alt: '300' });
    });
  }

  it('computes the quantities at another altitude, and says the dialogue lines are at 300 km', async () => {
    await submit(page, { lat: '40', lon: '250', alt: '100' });
    assert.equal(await dialogueText(page), DIALOGUE['40,250'].join('\n'));
    assert.match(await page.textContent('#result'), /at 300 km, the altitude it always computes at/);
    const native = nativeRow('free-form-altitude', '40', '250');
    const rows = Object.fromEntries((await quantities(page)).map((r) => [r[0], r[2]]));
    for (const name of ['gm_lat', 'gm_long', 'modip', 'fh', 'dip']) assert.equal(rows[name], native[name], name);
  });

  // The lines of coordinates.txt, whose native --all rows are pinned: the
  // latitude in its box, the longitude in the other, whichever the line
  // has first.
  const coordinateLines = readFileSync(join(fixtures, 'coordinates.txt'), 'utf8').trimEnd().split('\n');
  coordinateLines.forEach((line, k) => {
    it(`reads ${line} as the table tool reads it`, async () => {
      const [first, second] = line.split(' ');
      const [lat, lon] = /[EW]$/.test(first) ? [second, first] : [first, second];
      await submit(page, { lat, lon });
      const native = nativeRows('coordinates-all')[k];
      assert.equal(await page.textContent('#result-read'), `Read as ${native.lat}, ${native.lon} (degrees north and east).`);
      for (const [name, , value] of await quantities(page)) assert.equal(value, native[name], name);
      assert.deepEqual(Object.fromEntries(new URL(page.url()).searchParams), { lat, lon, alt: '300' });
    });
  });

  it('computes a latitude of 90, and refuses one beyond it by a float', async () => {
    await submit(page, { lat: '90', lon: '0' });
    assert.equal(await page.$('#result-read'), null);
    assert.match(await refused(page, { lat: '90.00001', lon: '0' }), /^The latitude 90.00001 is outside −90 … 90/);
  });

  for (const c of [
    { lat: 'forty', lon: '250', box: 'lat', error: 'The latitude "forty" is not a number: F6103 invalid number.' },
    { lat: '40,5', lon: '250', box: 'lat', error: 'The latitude "40,5" is not a number: F6103 invalid number.' },
    { lat: '', lon: '250', box: 'lat', error: 'The latitude is empty.' },
    { lat: "40°61'N", lon: '250', box: 'lat',
      error: `The latitude "40°61'N" is not a coordinate: minutes of 60 or more.` },
    { lat: '91N', lon: '250', box: 'lat', error: 'The latitude "91N" is beyond 90 degrees north.' },
    { lat: '105W', lon: '40', box: 'lat',
      error: 'The latitude "105W" is a longitude (E or W): the latitude takes N or S.' },
    { lat: '40', lon: '40N', box: 'lon',
      error: 'The longitude "40N" is a latitude (N or S): the longitude takes E or W.' },
    { lat: '40', lon: '250', alt: 'high', box: 'alt', error: 'The altitude "high" is not a number.' },
  ]) {
    it(`refuses ${c.lat || '(nothing)'}, ${c.lon} at ${c.alt ?? 300} km: says why, and clears the last result`, async () => {
      await submit(page, { lat: '40', lon: '250' });
      assert.equal(await page.isHidden('#form-error'), true);
      assert.equal(await refused(page, c), c.error);
      assert.equal(await page.getAttribute(`#${c.box}`, 'aria-invalid'), 'true');
      assert.equal(await page.$eval('#result', (e) => e.childElementCount), 0);
      assert.deepEqual(Object.fromEntries(new URL(page.url()).searchParams), { lat: '40', lon: '250', alt: '300' });
    });
  }

  // The dialogue takes any latitude: the page says what it writes, as the
  // dialogue's, and gives no station.
  for (const c of [
    { lat: '180', lon: '0', report: 'run-time error M6201: MATH\n- sqrt: DOMAIN error' },
    { lat: '100', lon: '0', dialogue: '100,0' },
  ]) {
    it(`refuses the latitude ${c.lat} and shows what the dialogue writes for it`, async () => {
      await submit(page, { lat: '40', lon: '250' });
      assert.equal(await refused(page, c), `The latitude ${c.lat} is outside −90 … 90: there is no such station.`);
      await page.waitForSelector('#result-outside');
      assert.match(await page.textContent('#result-outside'), new RegExp(`given ${c.lat},${c.lon} it writes:$`));
      if (c.report) assert.equal(await page.textContent('#result-outside-dialogue-report'), c.report);
      else assert.equal(await page.textContent('#result-outside-dialogue'), DIALOGUE[c.dialogue].join('\n'));
      for (const selector of ['#result h3', '#result-quantities', '#result-fault', '#result-dialogue']) {
        assert.equal(await page.$(selector), null, selector);
      }
      assert.equal(await page.getAttribute('#lat', 'aria-invalid'), 'true');
    });
  }

  it('labels every control and announces the results', async () => {
    const unnamed = await page.$$eval('input, textarea, button, canvas, select', (controls) =>
      controls.filter((c) => !(c.labels?.length || c.getAttribute('aria-label') || c.textContent.trim()))
        .map((c) => c.id || c.outerHTML));
    assert.deepEqual(unnamed, []);
    assert.equal(await page.getAttribute('#result', 'aria-live'), 'polite');
    assert.equal(await page.getAttribute('#map', 'tabindex'), '0');
  });
});

describe('the page as it opens', () => {
  it("shows the prefilled station's dialogue lines and quantities, with no click", async () => {
    const page = await open();
    try {
      await page.waitForSelector('#result-dialogue');
      assert.equal(await page.textContent('#result h3'), 'Station 40, 250 at 300 km');
      assert.equal(await dialogueText(page), DIALOGUE['40,250'].join('\n'));
      const native = nativeRow('free-form-all', '40', '250');
      for (const [name, , value] of await quantities(page)) assert.equal(value, native[name], name);
      assert.equal(await page.isHidden('#form-error'), true);
    } finally {
      await page.close();
    }
  });
});

describe('a link to a station', () => {
  it("computes a station in degrees and minutes, URL-encoded, as the table tool reads it", async () => {
    const query = `?${new URLSearchParams({ lat: "40°08'N", lon: "105°14'W" })}`;
    assert.equal(query, '?lat=40%C2%B008%27N&lon=105%C2%B014%27W');
    const page = await open(query);
    try {
      await page.waitForSelector('#result-dialogue');
      assert.equal(await page.textContent('#result h3'), "Station 40°08'N, 105°14'W at 300 km");
      assert.equal(await dialogueText(page), DIALOGUE['40.133335,-105.23333'].join('\n'));
      const native = nativeRow('coordinates-all', '40.133335', '-105.23333');
      for (const [name, , value] of await quantities(page)) assert.equal(value, native[name], name);
      assert.deepEqual([await page.inputValue('#lat'), await page.inputValue('#lon')], ["40°08'N", "105°14'W"]);
    } finally {
      await page.close();
    }
  });

  for (const c of [
    { query: '?lat=-33.9&lon=18.4', station: '-33.9,18.4', alt: '300' },
    { query: '?lat=40&lon=250&alt=100', station: '40,250', alt: '100' },
  ]) {
    it(`shows ${c.query} on load`, async () => {
      const page = await open(c.query);
      try {
        await page.waitForSelector('#result-dialogue');
        assert.equal(await dialogueText(page), DIALOGUE[c.station].join('\n'));
        const [lat, lon] = c.station.split(',');
        assert.deepEqual([await page.inputValue('#lat'), await page.inputValue('#lon'), await page.inputValue('#alt')],
          [lat, lon, c.alt]);
      } finally {
        await page.close();
      }
    });
  }
});

describe('a faulting station', () => {
  let page;
  before(async () => (page = await open()));
  after(async () => page.close());

  for (const c of [
    { lat: '40', lon: '1e30', fault: /^Fault M6205 cos: TLOSS error \(code 4205\)$/,
      report: 'run-time error M6205: MATH\n- cos: TLOSS error' },
    { lat: '40', lon: '250', alt: '2000000', fault: /^Fault E0001 \S.* \(code 9001\)$/, dialogue: '40,250' },
  ]) {
    it(`shows the fault of ${c.lat}, ${c.lon} at ${c.alt ?? 300} km`, async () => {
      await submit(page, c);
      assert.match(await page.textContent('#result-fault'), c.fault);
      if (c.report) assert.equal(await page.textContent('#result-dialogue-report'), c.report);
      else assert.equal(await page.$('#result-dialogue-report'), null);
      if (c.dialogue) assert.equal(await dialogueText(page), DIALOGUE[c.dialogue].join('\n'));
      else assert.equal(await page.$('#result-dialogue'), null);
      const values = (await quantities(page)).map((r) => r[2]);
      assert.deepEqual(values, NAMES.map(() => 'nan'));
    });
  }
});

describe('the world map', () => {
  let page;
  // The canvas's colour at a point of the map, and the point in CSS pixels.
  const colourAt = (lat, lon) =>
    page.evaluate(([lat, lon]) => {
      const { map } = window.magstationPage;
      const { x, y } = map.pixelOf(lat, lon);
      return [...map.canvas.getContext('2d').getImageData(x, y, 1, 1).data.slice(0, 3)];
    }, [lat, lon]);
  const isBlack = ([r, g, b]) => r < 70 && g < 70 && b < 70;
  // The zero of modip along a meridian, by bisection with the module.
  const dipEquatorAt = (lon) =>
    page.evaluate((lon) => {
      const m = window.magstationPage.module;
      let [a, b] = [-30, 30];
      for (let k = 0; k < 40; k++) {
        const c = (a + b) / 2;
        if (m.compute(a, lon).modip < 0 === m.compute(c, lon).modip < 0) a = c;
        else b = c;
      }
      return a;
    }, lon);

  before(async () => {
    page = await open('?lat=40&lon=250');
    await page.waitForSelector('#map[data-state="drawn"]', { timeout: 300000 });
  });
  after(async () => page.close());

  it('draws the modified dip: red where it points down (north), blue where up', async () => {
    const north = await colourAt(50, -150);
    const south = await colourAt(-50, -150);
    assert.ok(north[0] > north[2] + 60, `north ${north}`);
    assert.ok(south[2] > south[0] + 60, `south ${south}`);
    const colours = await page.evaluate(() => {
      const c = window.magstationPage.map.canvas;
      const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
      const seen = new Set();
      for (let k = 0; k < data.length; k += 4 * 7) seen.add((data[k] << 16) | (data[k + 1] << 8) | data[k + 2]);
      return seen.size;
    });
    assert.ok(colours > 200, `${colours} colours`);
    assert.ok(Number((await page.getAttribute('#map', 'data-draw-ms'))) > 0);
  });

  // The grid's cells go round the globe: a contour through the last
  // column's squares joins the first column, and a pixel test cannot see
  // it there, within a pixel of the map's frame.
  it('closes the dip equator across the seam of the grid', async () => {
    const { zeroContour } = await import(pathToFileURL(join(dir, 'map.js')).href);
    // Four columns, two rows: the zero crosses every square, the last one's
    // (columns 3 and 0) included, and nothing else.
    const values = Float32Array.from([1, 1, 1, 1, -1, -1, -1, -1]);
    const segments = zeroContour(values, 4, 2);
    assert.equal(segments.length, 8);
    const across = segments.filter(([i]) => i > 3);
    assert.deepEqual(across, [[4, 0.5]]);
  });

  it('draws the dip equator where the modified dip is zero', async () => {
    for (const lon of [-150, -30, 75]) {
      const lat = await dipEquatorAt(lon);
      assert.ok(isBlack(await colourAt(lat, lon)), `the dip equator at ${lat}, ${lon}`);
      assert.ok(!isBlack(await colourAt(lat + 5, lon)), `5° north of it, at ${lat + 5}, ${lon}`);
      assert.ok(!isBlack(await colourAt(lat - 5, lon)), `5° south of it, at ${lat - 5}, ${lon}`);
    }
  });

  it('saves a screenshot of the station and the map', async () => {
    mkdirSync(artifacts, { recursive: true });
    const end = await page.$eval('#world', (e) => e.getBoundingClientRect().bottom + window.scrollY);
    await page.screenshot({ path: join(artifacts, 'page.png'), fullPage: true,
      clip: { x: 0, y: 0, width: 1200, height: Math.ceil(end) } });
  });

  it('switches to fH and back by redrawing, without computing the grid again', async () => {
    const modip = await colourAt(50, -150);
    await page.check('input[name="quantity"][value="fh"]');
    await page.waitForSelector('#map[data-quantity="fh"]');
    const fh = await colourAt(50, -150);
    assert.notDeepEqual(fh, modip);
    assert.match(await page.textContent('#map-caption'), /fH at 300 km \(MHz\)/);
    // Still drawn: the dip equator, whichever quantity.
    assert.ok(isBlack(await colourAt(await dipEquatorAt(-150), -150)));
    await page.check('input[name="quantity"][value="modip"]');
    await page.waitForSelector('#map[data-quantity="modip"]');
    assert.deepEqual(await colourAt(50, -150), modip);
    assert.equal(await page.getAttribute('#map', 'data-grid-runs'), '1');
  });

  it('fills the form with a clicked point and computes it', async () => {
    const point = await page.evaluate(() => {
      const { map } = window.magstationPage;
      const rect = map.canvas.getBoundingClientRect();
      return { x: rect.left + map.x(-110), y: rect.top + map.y(-20) };
    });
    await page.mouse.click(point.x, point.y);
    await page.waitForFunction(() => document.querySelector('#lat').value !== '40');
    const lat = await page.inputValue('#lat');
    const lon = await page.inputValue('#lon');
    assert.match(lat, /^-?\d+\.\d$/);
    assert.match(lon, /^\d+\.\d$/);
    assert.ok(Math.abs(Number(lat) + 20) < 0.5 && Math.abs(Number(lon) - 250) < 0.5, `${lat}, ${lon}`);
    await page.waitForFunction(
      ([a, b]) => document.querySelector('#result h3')?.textContent.startsWith(`Station ${a}, ${b} `), [lat, lon]);
    assert.deepEqual(Object.fromEntries(new URL(page.url()).searchParams), { lat, lon, alt: '300' });
  });

  it('moves a cursor with the arrow keys and computes its point with Enter', async () => {
    await submit(page, { lat: '40', lon: '250' });
    await page.focus('#map');
    for (const key of ['ArrowRight', 'ArrowUp', 'Shift+ArrowDown', 'Shift+ArrowLeft']) await page.keyboard.press(key);
    assert.equal(await page.textContent('#map-cursor'), 'Cursor at 31.0° N, 119.0° W.');
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => document.querySelector('#result h3')?.textContent.startsWith('Station 31.0, 241.0 '));
  });
});

describe('on a phone-sized screen', () => {
  it('fits the width, map included', async () => {
    const page = await open('?lat=40&lon=250', { width: 360, height: 740 });
    try {
      const sizes = await page.evaluate(() => ({
        page: document.documentElement.scrollWidth,
        map: document.querySelector('#map').getBoundingClientRect().width,
        table: document.querySelector('#result-quantities').getBoundingClientRect().right,
      }));
      assert.ok(sizes.page <= 360, `page ${sizes.page}`);
      assert.ok(sizes.map > 300 && sizes.map <= 360, `map ${sizes.map}`);
      assert.ok(sizes.table <= 360, `table ${sizes.table}`);
    } finally {
      await page.close();
    }
  });
});

describe('a station list', () => {
  let page;
  before(async () => (page = await open()));
  after(async () => page.close());

  async function run(c, load) {
    await page.setChecked('#list-all', c.args.includes('--all'));
    await page.fill('#list-args', c.args.filter((a) => a !== '--all').join(' '));
    await page.evaluate(() => {
      document.querySelector('#table-result').hidden = true;
    });
    await load();
    await page.waitForSelector('#table-result:not([hidden])');
  }
  async function check(c) {
    assert.equal(await page.textContent('#table-stdout'), expected(c.name, 'stdout'));
    assert.equal(await page.textContent('#table-stderr'), expected(c.name, 'stderr'));
    assert.equal(await page.isVisible('#table-stderr'), expected(c.name, 'stderr') !== '');
    assert.match(await page.textContent('#table-status'), new RegExp(`exit status ${expected(c.name, 'status').trim()}`));
  }

  for (const c of cases) {
    it(`gives the native table's output for ${c.input} ${c.args.join(' ')}`.trimEnd(), async () => {
      await run(c, async () => {
        await page.setInputFiles('#list-file', []);
        await page.setInputFiles('#list-file', join(fixtures, c.input));
      });
      await check(c);
      assert.equal(await page.inputValue('#list-text'), readFileSync(join(fixtures, c.input), 'utf8'));
      const [download] = await Promise.all([page.waitForEvent('download'), page.click('#table-download')]);
      const base = c.input.replace(/\.[^.]*$/, '');
      assert.equal(download.suggestedFilename(), `${base}-magstation.${c.args.includes('--csv') ? 'csv' : 'txt'}`);
      assert.equal(readFileSync(await download.path(), 'utf8'), expected(c.name, 'stdout'));
    });
  }

  it('takes a dropped file', async () => {
    const c = cases.find((k) => k.name === 'free-form');
    const text = readFileSync(join(fixtures, c.input), 'utf8');
    await run(c, () => page.evaluate((text) => {
      const data = new DataTransfer();
      data.items.add(new File([text], 'dropped.txt', { type: 'text/plain' }));
      document.querySelector('#drop-zone').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true }));
    }, text));
    await check(c);
  });

  it('computes a typed list', async () => {
    const c = cases.find((k) => k.name === 'free-form');
    await run(c, async () => {
      await page.fill('#list-text', '40 250\n');
      await page.click('#list-form button[type="submit"]');
    });
    assert.equal(await page.textContent('#table-stdout'), expected(c.name, 'stdout').split('\n').slice(0, 2).join('\n') + '\n');
    assert.equal(await page.isVisible('#table-stderr'), false);
  });
});

describe('the page on its own', () => {
  it('fetched nothing from any other host, and had no script errors', () => {
    assert.ok(requests.some((u) => u.endsWith('/magstation.wasm')), 'the module was fetched');
    assert.ok(requests.some((u) => u.endsWith('/coastline.json')), 'the coastlines were fetched');
    const elsewhere = requests.filter((u) => !u.startsWith(server.origin + '/') && !/^(data|blob):/.test(u));
    assert.deepEqual(elsewhere, []);
    assert.deepEqual(scriptErrors, []);
  });
});
