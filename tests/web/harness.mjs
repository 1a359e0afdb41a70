// What the web station's browser tests share: our server, stations as programs, Chromium with fake
// camera and microphone.
import { spawn } from 'node:child_process';
import { mkdtempSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';

const build = process.env.CRIVANA_BUILD_DIR;
if (!build) throw new Error('CRIVANA_BUILD_DIR is not set');
const require = createRequire(join(build, 'web-test', 'package.json'));
const { chromium } = require('playwright-core');

export const TOKEN = 'webtesttoken1';
export const dir = mkdtempSync(join(tmpdir(), 'crivana-web-'));
const children = [];

export function cleanUp() {
  for (const child of children) if (child.exitCode === null) child.kill('SIGKILL');
}
process.on('exit', cleanUp);

/** A program whose stdout is JSON lines; `next(pred)` waits for the first line that matches. */
export function program(path, args, { env = {}, name = path } = {}) {
  const child = spawn(path, args, { env: { ...process.env, ...env }, stdio: ['ignore', 'pipe', 'pipe'] });
  children.push(child);
  const lines = [];
  const waiters = [];
  const logs = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    let json;
    try { json = JSON.parse(line); } catch { return; }
    lines.push(json);
    for (const waiter of [...waiters]) if (waiter.pred(json)) { waiters.splice(waiters.indexOf(waiter), 1); waiter.done(json); }
  });
  createInterface({ input: child.stderr }).on('line', (line) => { logs.push(line); if (logs.length > 400) logs.shift(); });
  return {
    child, lines, logs, name,
    next(pred, what = 'a line') {
      const seen = lines.find(pred);
      if (seen) return Promise.resolve(seen);
      return new Promise((done, fail) => {
        waiters.push({ pred, done });
        child.once('exit', (code) => fail(new Error(`${name} ended (${code}) before ${what}\n${logs.slice(-30).join('\n')}`)));
      });
    },
    stop() { if (child.exitCode === null) child.kill('SIGTERM'); },
  };
}

export async function signalServer() {
  const port = 20000 + (process.pid % 20000);
  writeFileSync(join(dir, 'token'), `${TOKEN}\n`);
  const server = program(join(build, 'bin', 'crivana-signal'),
    ['--listen', `127.0.0.1:${port}`, '--token-file', join(dir, 'token')], { name: 'crivana-signal' });
  const origin = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i += 1) {
    try { if ((await fetch(`${origin}/station/`)).ok) break; } catch { /* not yet */ }
    await new Promise((done) => setTimeout(done, 50));
  }
  writeFileSync(join(dir, 'station.conf'),
    `[signaling]\nendpoint=${origin}/signal.php\ntoken=${TOKEN}\n[ice]\nstun_urls=\n[media]\naudio_output=none\n`);
  return { origin, server, config: join(dir, 'station.conf') };
}

/** A station program; `name`: how it introduces itself. */
export function station(binary, args, config, home, name = null) {
  mkdirSync(home, { recursive: true });
  if (name) {
    const own = join(home, 'station.conf');
    writeFileSync(own, `${readFileSync(config, 'utf8')}[station]\nname=${name}\n`);
    config = own;
  }
  return program(join(build, 'bin', binary), [...args, '--config', config],
    { env: { HOME: home, XDG_CONFIG_HOME: join(home, '.config'), XDG_DATA_HOME: join(home, '.local/share'), QT_QPA_PLATFORM: 'offscreen' }, name: binary });
}

/** A Chromium with fake devices; `audio`: a WAV file as the microphone. */
export async function browser({ audio } = {}) {
  const args = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required', '--disable-features=WebRtcHideLocalIpsWithMdns', '--mute-audio'];
  if (audio) args.push(`--use-file-for-fake-audio-capture=${audio}`);
  return chromium.launch({ executablePath: process.env.CRIVANA_CHROMIUM ?? '/usr/bin/chromium', args, headless: true });
}

/** A page that keeps what it logged, for a failure's report. */
export async function openPage(context, url) {
  const page = await context.newPage();
  page.consoleLines = [];
  page.on('console', (message) => { page.consoleLines.push(`${message.type()}: ${message.text()}`); });
  page.on('pageerror', (error) => { page.consoleLines.push(`pageerror: ${error.message}`); });
  await page.goto(url);
  return page;
}
