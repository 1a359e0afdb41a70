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

/** A 48 kHz mono WAV of `seconds`, sample by sample from `value(s)` at second s (-1..1). */
export function wav(path, seconds, value) {
  const rate = 48000;
  const samples = rate * seconds;
  const data = Buffer.alloc(samples * 2);
  for (let i = 0; i < samples; i += 1) data.writeInt16LE(Math.round(value(i / rate) * 32767), i * 2);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0); header.writeUInt32LE(36 + data.length, 4); header.write('WAVE', 8);
  header.write('fmt ', 12); header.writeUInt32LE(16, 16); header.writeUInt16LE(1, 20); header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24); header.writeUInt32LE(rate * 2, 28); header.writeUInt16LE(2, 32); header.writeUInt16LE(16, 34);
  header.write('data', 36); header.writeUInt32LE(data.length, 40);
  writeFileSync(path, Buffer.concat([header, data]));
}

/** 2 s of quiet, then 4 s of a loud two-tone wail (peak 0.5), again and again. */
export function cryWav(path) {
  wav(path, 6, (s) => (s < 2 ? 0 : 0.5 * Math.sin(2 * Math.PI * (s % 1 < 0.5 ? 480 : 600) * s)));
}

/** A Chromium with fake devices; `audio`: a WAV file as the microphone; `pid`: its first process. */
export async function browser({ audio } = {}) {
  const args = ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
    '--autoplay-policy=no-user-gesture-required', '--disable-features=WebRtcHideLocalIpsWithMdns', '--mute-audio'];
  if (audio) args.push(`--use-file-for-fake-audio-capture=${audio}`);
  const before = new Set(childrenOf(process.pid));
  const launched = await chromium.launch({ executablePath: process.env.CRIVANA_CHROMIUM ?? '/usr/bin/chromium', args, headless: true });
  launched.pid = childrenOf(process.pid).find((pid) => !before.has(pid));
  return launched;
}

function childrenOf(pid) {
  try {
    const children = readFileSync(`/proc/${pid}/task/${pid}/children`, 'utf8').trim();
    return children ? children.split(/\s+/).map(Number) : [];
  } catch { return []; /* ended */ }
}

/** A process and all its descendants, itself first. */
export function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i += 1) all.push(...childrenOf(all[i]));
  return all;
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
