// What the browser tests and the web benchmark share: a static server of the
// web folder on 127.0.0.1, and Debian's Chromium, headless, through
// playwright-core (from web/node_modules: `npm ci` in web/).
import { createReadStream, existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { delimiter, dirname, extname, join, normalize, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

export const sourceDir = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');

const TYPES = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.wasm': 'application/wasm',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.txt': 'text/plain; charset=utf-8',
  '.csv': 'text/csv; charset=utf-8',
};

// Serves DIR on a free port of 127.0.0.1; resolves with { url, close }.
export function serve(dir) {
  const root = resolve(dir);
  const server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    let file = normalize(join(root, path));
    if (file !== root && !file.startsWith(root + sep)) {
      response.writeHead(403).end();
      return;
    }
    if (existsSync(file) && statSync(file).isDirectory()) file = join(file, 'index.html');
    if (!existsSync(file)) {
      response.writeHead(404, { 'content-type': 'text/plain' }).end('not found');
      return;
    }
    response.writeHead(200, {
      'content-type': TYPES[extname(file)] ?? 'application/octet-stream',
      'cache-control': 'no-store',
    });
    createReadStream(file).pipe(response);
  });
  return new Promise((resolvePromise, reject) => {
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      resolvePromise({
        url: `http://127.0.0.1:${port}/`,
        origin: `http://127.0.0.1:${port}`,
        close: () => new Promise((done) => server.close(done)),
      });
    });
  });
}

// playwright-core, from web/node_modules.
export function playwright() {
  const require = createRequire(join(sourceDir, 'web', 'package.json'));
  try {
    return require('playwright-core');
  } catch {
    throw new Error(`playwright-core is not installed: run \`npm ci\` in ${join(sourceDir, 'web')}`);
  }
}

// MAGSTATION_CHROMIUM, else chromium on PATH, else Debian's headless shell.
export function chromiumPath() {
  const chosen = process.env.MAGSTATION_CHROMIUM;
  if (chosen) {
    if (!existsSync(chosen)) throw new Error(`MAGSTATION_CHROMIUM=${chosen} does not exist`);
    return chosen;
  }
  for (const dir of (process.env.PATH ?? '').split(delimiter)) {
    if (dir && existsSync(join(dir, 'chromium'))) return join(dir, 'chromium');
  }
  if (existsSync('/usr/bin/chromium-headless-shell')) return '/usr/bin/chromium-headless-shell';
  throw new Error("no Chromium: install Debian's chromium (or chromium-headless-shell), or set MAGSTATION_CHROMIUM");
}

// A headless Chromium with a fresh profile that talks to no service of its
// own; resolves with { context, close }.
export async function launch() {
  const profile = mkdtempSync(join(tmpdir(), 'magstation-chromium-'));
  const args = [
    '--headless',
    '--disable-gpu',
    '--disable-quic',
    '--no-first-run',
    '--disable-background-networking',
    '--disable-component-update',
    '--disable-sync',
  ];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  const context = await playwright().chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    headless: true,
    args,
    viewport: { width: 1200, height: 900 },
    acceptDownloads: true,
  });
  return {
    context,
    close: async () => {
      await context.close();
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The web folder to test: the first argument, MAGSTATION_WEB_DIR, or the
// wasm build's.
export function webDir(argument) {
  const dir = resolve(argument ?? process.env.MAGSTATION_WEB_DIR ?? join(sourceDir, 'build', 'wasm', 'web'));
  for (const file of ['index.html', 'magstation.mjs', 'magstation.wasm']) {
    if (!existsSync(join(dir, file))) throw new Error(`${join(dir, file)} is missing: build the wasm preset first`);
  }
  return dir;
}
