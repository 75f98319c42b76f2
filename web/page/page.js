// The page: a station's results, the world map and the station list, all
// computed here by the magstation module (magstation.mjs and its .wasm,
// beside this file). Nothing is sent anywhere.
import { WorldMap } from './map.js';

const $ = (id) => document.getElementById(id);

// The 14 quantities of a station, in the C interface's order.
const QUANTITIES = [
  ['gm_lat', 'Geomagnetic latitude', '°'],
  ['gm_long', 'Geomagnetic longitude', '°'],
  ['modip', 'Modified dip', '°'],
  ['fh', 'Electron gyrofrequency fH', 'MHz'],
  ['dip', 'Dip (inclination)', '°'],
  ['x_north', 'Field, north component', 'G'],
  ['y_east', 'Field, east component', 'G'],
  ['z_down', 'Field, downward component', 'G'],
  ['f_total', 'Total intensity', 'G'],
  ['dec', 'Declination (east positive)', '°'],
  ['gm_lat_raw', 'Geomagnetic latitude, unrounded', '°'],
  ['gm_long_raw', 'Geomagnetic longitude, unrounded', '°'],
  ['modip_raw', 'Modified dip, unrounded', '°'],
  ['dip_raw', 'Dip, unrounded', '°'],
];
// The five the dialogue stores rounded to thousandths are shown with three
// decimals, as the table tool shows them; the others with 9 significant
// digits, which read back as the same single-precision values.
const ROUNDED = new Set(['gm_lat', 'gm_long', 'modip', 'fh', 'dip']);
const DIALOGUE_ALTITUDE = 300;
const PROMPT = 'GEOLATITUDE,GEOLONGITUDE(DEG.) = ';

let magstation = null;
let worldMap = null;

function formatValue(name, v) {
  if (Number.isNaN(v)) return 'nan';
  if (ROUNDED.has(name)) return v.toFixed(3);
  return String(Number(v.toPrecision(9)));
}

function element(tag, props = {}, ...children) {
  const e = document.createElement(tag);
  Object.assign(e, props);
  e.append(...children);
  return e;
}

// A number as typed: plain decimal or exponent notation, nothing else.
function readNumber(input, name) {
  const text = input.value.trim();
  const ok = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/.test(text);
  input.setAttribute('aria-invalid', String(!ok));
  if (!ok) throw new Error(`The ${name} "${shown(text)}" is not a number.`);
  return { text, value: Number(text) };
}

// A text in a message, cut where it is long.
const SHOWN_MAX = 60;
function shown(text) {
  return text.length > SHOWN_MAX ? `${text.slice(0, SHOWN_MAX)}…` : text;
}

// A latitude or longitude as typed, read by the module's coordinate reader,
// the table tool's, in any form the table takes: { text, degrees, decimal },
// where decimal is the shortest text of the float read, which the dialogue
// reads as the same float. The box says which coordinate it is: a
// hemisphere letter of the other one is an error here, where the table
// tool, which has no boxes, would take its fields the other way round.
const LETTERS = { latitude: 'N or S', longitude: 'E or W' };
function readCoordinate(input, name) {
  const text = input.value.trim();
  let read;
  try {
    if (text === '') throw new Error(`The ${name} is empty.`);
    try {
      read = magstation.readCoordinate(text);
    } catch (e) {
      if (e.problem === undefined) throw e;
      const quoted = `The ${name} "${shown(text)}"`;
      if (e.problem === 'not-a-number') throw new Error(`${quoted} is not a number: ${e.reason}.`);
      if (e.problem === 'beyond-hemisphere') throw new Error(`${quoted} is ${e.reason}.`);
      throw new Error(`${quoted} is not a coordinate: ${e.reason}.`);
    }
    if (read.axis !== null && read.axis !== name) {
      throw new Error(`The ${name} "${shown(text)}" is a ${read.axis} (${LETTERS[read.axis]}): ` +
        `the ${name} takes ${LETTERS[name]}.`);
    }
  } catch (e) {
    input.setAttribute('aria-invalid', 'true');
    throw e;
  }
  input.setAttribute('aria-invalid', 'false');
  return { text, degrees: read.degrees, decimal: read.decimal };
}

// The dialogue's result lines for a station: what follows its prompt up
// to the continue question. The first line is written after the prompt.
export function dialogueLines(stdout) {
  const start = stdout.indexOf(PROMPT);
  if (start < 0) return [];
  const lines = stdout.slice(start + PROMPT.length).split(/\r?\n/);
  const end = lines.findIndex((line) => line.trim() === '');
  return lines.slice(0, end < 0 ? lines.length : end).filter((line) => line.length > 0);
}

// The dialogue and the table run as programs, asynchronously: a result
// that arrives after a later request's, or after an entry that was
// refused, is dropped.
let stationRequest = 0;
let listRequest = 0;

// The dialogue's input line for the station: the floats' shortest texts.
const dialogueInput = (lat, lon) => `${lat.decimal},${lon.decimal}\nn\n`;

// The dialogue's lines, and its report when it ended with one.
function dialogueParts(d, id) {
  const parts = [];
  const lines = dialogueLines(d.stdout);
  if (lines.length > 0) parts.push(element('pre', { id, textContent: lines.join('\n') }));
  const report = d.stderr.replace(/\r/g, '').trim();
  if (report) parts.push(element('pre', { id: `${id}-report`, className: 'fault', textContent: report }));
  return parts;
}

async function showStation(request, lat, lon, alt) {
  const result = $('result');
  const r = magstation.compute(lat.degrees, lon.degrees, alt.value);
  const d = await magstation.dialogue(dialogueInput(lat, lon));
  if (request !== stationRequest) return;
  const parts = [element('h3', { textContent: `Station ${lat.text}, ${lon.text} at ${alt.text} km` })];
  const asTyped = lat.text === lat.decimal && lon.text === lon.decimal;
  if (!asTyped) {
    parts.push(element('p', { className: 'note', id: 'result-read',
      textContent: `Read as ${lat.decimal}, ${lon.decimal} (degrees north and east).` }));
  }

  if (r.fault !== 0) {
    parts.push(element('p', { className: 'fault', id: 'result-fault' },
      `Fault ${r.faultCode} ${r.faultText}`, element('span', { className: 'hint', textContent: ` (code ${r.fault})` })));
  }
  const at = alt.value === DIALOGUE_ALTITUDE ? '' : `, at ${DIALOGUE_ALTITUDE} km, the altitude it always computes at`;
  const input = asTyped ? '' : ` for ${lat.decimal},${lon.decimal}`;
  parts.push(element('p', { className: 'note', textContent: `The magstation dialogue's lines${input}${at}:` }));
  parts.push(...dialogueParts(d, 'result-dialogue'));

  const rows = QUANTITIES.map(([name, label, unit]) =>
    element('tr', {}, element('td', { className: 'name' }, element('code', { textContent: name })),
      element('td', { textContent: label }),
      element('td', { className: 'value', textContent: formatValue(name, r[name]) }),
      element('td', { textContent: unit })));
  parts.push(element('table', { id: 'result-quantities' },
    element('caption', { className: 'note', textContent: `All quantities at ${alt.text} km (G: gauss)` }),
    element('thead', {}, element('tr', {}, ...['Name', 'Quantity', 'Value', 'Unit'].map(
      (t) => element('th', { scope: 'col', textContent: t, className: t === 'Name' ? 'name' : '' })))),
    element('tbody', {}, ...rows)));
  result.replaceChildren(...parts);
}

// A latitude beyond ±90 is no station, and the page gives none of its
// numbers; the dialogue takes any latitude all the same, and what it
// writes for this one is shown as the dialogue's, under the refusal.
async function showOutside(request, lat, lon) {
  const d = await magstation.dialogue(dialogueInput(lat, lon));
  if (request !== stationRequest) return;
  $('result').replaceChildren(
    element('p', { className: 'note', id: 'result-outside',
      textContent: `The magstation dialogue does not check the latitude; given ${lat.decimal},${lon.decimal} it writes:` }),
    ...dialogueParts(d, 'result-outside-dialogue'));
}

// An entry that is refused: the message, and no result.
function refuse(message) {
  const error = $('form-error');
  error.textContent = message;
  error.hidden = false;
  $('result').replaceChildren();
}

// The station last read from the form, for the map's cursor.
let formStation = null;

async function submitStation() {
  const request = ++stationRequest;
  let lat, lon, alt;
  try {
    lat = readCoordinate($('lat'), 'latitude');
    lon = readCoordinate($('lon'), 'longitude');
    alt = readNumber($('alt'), 'altitude');
  } catch (e) {
    refuse(e.message);
    return;
  }
  if (Math.abs(lat.degrees) > 90) {
    $('lat').setAttribute('aria-invalid', 'true');
    refuse(`The latitude ${shown(lat.text)} is outside −90 … 90: there is no such station.`);
    await showOutside(request, lat, lon);
    return;
  }
  $('form-error').hidden = true;
  const query = new URLSearchParams({ lat: lat.text, lon: lon.text, alt: alt.text });
  history.replaceState(null, '', `${location.pathname}?${query}`);
  formStation = { lat: lat.degrees, lon: lon.degrees };
  if (worldMap && Number.isFinite(lon.degrees)) worldMap.setCursor(lat.degrees, lon.degrees);
  await showStation(request, lat, lon, alt);
}

// A point of the map into the form: 0.1°, east longitude 0 ... 360 as the
// dialogue asks for it.
function pickStation(lat, lon) {
  const east = Math.round((((lon % 360) + 360) % 360) * 10) / 10;
  $('lat').value = lat.toFixed(1);
  $('lon').value = (east === 360 ? 0 : east).toFixed(1);
  submitStation();
}

function describeCursor(lat, lon) {
  const ns = lat >= 0 ? 'N' : 'S';
  const ew = lon >= 0 ? 'E' : 'W';
  $('map-cursor').textContent = `Cursor at ${Math.abs(lat).toFixed(1)}° ${ns}, ${Math.abs(lon).toFixed(1)}° ${ew}.`;
}

// The table tool's options as typed: blanks separate them, quotes group.
export function splitArguments(text) {
  const args = [];
  const re = /"([^"]*)"|'([^']*)'|(\S+)/g;
  for (const m of text.matchAll(re)) args.push(m[1] ?? m[2] ?? m[3]);
  return args;
}

let downloadUrl = null;
let listName = 'stations';
// An opened file's bytes, the table's input as long as the list is not
// edited: the text box shows them decoded as UTF-8, which a file in another
// encoding, or with a byte-order mark, would not survive byte for byte.
let listBytes = null;

async function runList() {
  const request = ++listRequest;
  const args = [...($('list-all').checked ? ['--all'] : []), ...splitArguments($('list-args').value)];
  const { stdout, stderr, status, stdoutBytes } = await magstation.table(listBytes ?? $('list-text').value, args);
  if (request !== listRequest) return;
  $('table-result').hidden = false;
  $('table-status').textContent = `magstation-table ${args.join(' ')}`.trim() + `: exit status ${status}` +
    (status === 0 ? '' : status === 1 ? ' (some lines failed)' : ' (usage or input error)');
  $('table-stderr').textContent = stderr;
  $('table-stderr-block').hidden = stderr === '';
  $('table-stdout').textContent = stdout;
  if (downloadUrl) URL.revokeObjectURL(downloadUrl);
  const csv = args.includes('--csv');
  // The download is the output's bytes as the program wrote them.
  downloadUrl = URL.createObjectURL(new Blob([stdoutBytes ?? stdout], { type: csv ? 'text/csv' : 'text/plain' }));
  const link = $('table-download');
  link.href = downloadUrl;
  link.download = `${listName}-magstation.${csv ? 'csv' : 'txt'}`;
}

async function openList(file) {
  if (!file) return;
  listName = file.name.replace(/\.[^.]*$/, '') || 'stations';
  const bytes = new Uint8Array(await file.arrayBuffer());
  $('list-text').value = new TextDecoder().decode(bytes);
  listBytes = bytes;
  await runList();
}

function wireList() {
  $('list-form').addEventListener('submit', (e) => {
    e.preventDefault();
    runList();
  });
  $('list-text').addEventListener('input', () => (listBytes = null));
  $('list-file').addEventListener('change', (e) => openList(e.target.files[0]));
  const zone = $('list');
  zone.addEventListener('dragover', (e) => {
    e.preventDefault();
    $('drop-zone').classList.add('over');
  });
  zone.addEventListener('dragleave', () => $('drop-zone').classList.remove('over'));
  zone.addEventListener('drop', (e) => {
    e.preventDefault();
    $('drop-zone').classList.remove('over');
    openList(e.dataTransfer.files[0]);
  });
}

async function loadCoastline() {
  try {
    const response = await fetch('coastline.json');
    if (!response.ok) throw new Error(response.statusText);
    return await response.json();
  } catch (e) {
    console.warn('no coastlines:', e);
    return null;
  }
}

async function main() {
  const coastline = loadCoastline();
  try {
    const { default: createMagstation } = await import('./magstation.mjs');
    magstation = await createMagstation();
  } catch (e) {
    $('load-status').textContent = `The magstation module could not be loaded: ${e.message}`;
    $('load-status').className = 'error';
    document.documentElement.dataset.state = 'failed';
    return;
  }
  $('version').textContent = ` ${magstation.version}`;
  $('load-status').textContent = '';
  $('load-status').hidden = true;
  for (const button of document.querySelectorAll('button[type="submit"]')) button.disabled = false;

  $('station-form').addEventListener('submit', (e) => {
    e.preventDefault();
    submitStation();
  });
  wireList();

  // The station of the link, or the form's own: the page opens with a result.
  const params = new URLSearchParams(location.search);
  for (const name of ['lat', 'lon', 'alt']) if (params.has(name)) $(name).value = params.get(name);
  submitStation();

  worldMap = new WorldMap($('map'), { onPick: pickStation, onCursor: describeCursor, coastline: await coastline });
  if (formStation && Number.isFinite(formStation.lon)) worldMap.setCursor(formStation.lat, formStation.lon);
  const chooseQuantity = () => {
    const quantity = document.querySelector('input[name="quantity"]:checked').value;
    const what = quantity === 'modip' ? 'modified dip' : 'electron gyrofrequency fH';
    const unit = quantity === 'modip' ? 'degrees' : 'MHz';
    $('map-caption').textContent = `The ${what} at 300 km (${unit}) on a 1° grid.`;
    $('map').setAttribute('aria-label',
      `World map of the ${what} at 300 km on a 1 degree grid, with the dip equator and coastlines`);
    worldMap.setQuantity(quantity);
  };
  for (const radio of document.querySelectorAll('input[name="quantity"]')) radio.addEventListener('change', chooseQuantity);
  chooseQuantity();
  // For the tests and the benchmark.
  window.magstationPage = { module: magstation, map: worldMap };
  document.documentElement.dataset.state = 'ready';

  const progress = $('map-progress');
  try {
    await worldMap.compute(magstation, DIALOGUE_ALTITUDE, (f) => (progress.value = f));
  } catch (e) {
    $('map').dataset.state = 'failed';
    $('map-caption').textContent = `The map could not be computed: ${e.message}`;
  }
  progress.hidden = true;
}

main();
