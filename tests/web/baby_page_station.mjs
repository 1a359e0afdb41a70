// The page as a baby station, as a program for the desktop parent's tests: headless Chromium with
// the fake camera and a cry-pattern WAV as the microphone.
//   node baby_page_station.mjs ORIGIN TOKEN
// One JSON line on stdout per change of what the page shows: {"event":"pin"}, "request" (a parent
// asking, with its check code), "status", "screen" (the screen mode), "talkBack" (the loudest sample
// of what it plays), "watchers". Commands, one JSON line each on stdin: {"allow": CODE} presses Allow
// on that request; {"freeze": MS} stops the browser's processes that long, as a dead network would.
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { browser, cleanUp, cryWav, dir, openPage, processTree } from './harness.mjs';

const [origin, token] = process.argv.slice(2);
const say = (event) => process.stdout.write(`${JSON.stringify(event)}\n`);

cryWav(join(dir, 'cry.wav'));
const chromium = await browser({ audio: join(dir, 'cry.wav') });
const page = await openPage(await chromium.newContext(), `${origin}/station/#token=${token}&role=baby`);
let stopping = false;
const stop = async () => { stopping = true; await chromium.close().catch(() => {}); cleanUp(); process.exit(0); };
process.on('SIGTERM', stop);

let frozen = false;
createInterface({ input: process.stdin }).on('line', async (line) => {
  let command;
  try { command = JSON.parse(line); } catch { process.stderr.write(`not a command: ${line}\n`); return; }
  if (command.allow) {
    await page.locator(`.request[data-code="${command.allow}"]`).getByRole('button', { name: 'Allow' }).click();
  } else if (command.freeze) {
    frozen = true;
    const processes = processTree(chromium.pid);
    for (const pid of processes) try { process.kill(pid, 'SIGSTOP'); } catch { /* ended */ }
    await new Promise((done) => setTimeout(done, command.freeze));
    for (const pid of processes.reverse()) try { process.kill(pid, 'SIGCONT'); } catch { /* ended */ }
    frozen = false;
    say({ event: 'thawed' });
  }
});

// What is played to the baby: the loudest sample of the last moment, kept by the page itself.
await page.evaluate(() => {
  window.talkPeak = 0;
  const samples = new Float32Array(2048);
  let analyser = null;
  setInterval(() => {
    const stream = document.querySelector('#talk-back')?.srcObject;
    if (!analyser && stream?.getAudioTracks().length) {
      const context = new AudioContext();
      analyser = context.createAnalyser();
      analyser.fftSize = samples.length;
      context.createMediaStreamSource(stream).connect(analyser);
    }
    if (!analyser) return;
    analyser.getFloatTimeDomainData(samples);
    window.talkPeak = samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
  }, 100);
});

const shown = {};
const report = (event, key, value, extra = {}) => {
  if (JSON.stringify(shown[key]) === JSON.stringify(value)) return;
  shown[key] = value;
  say({ event, [key]: value, ...extra });
};
const requestsSeen = new Set();
while (!stopping) {
  if (!frozen) {
    const now = await page.evaluate(() => ({
      pin: document.querySelector('#baby-pin')?.innerText.replace(/\s/g, '') ?? '',
      status: document.querySelector('#baby-status')?.className ?? '',
      screen: document.documentElement.dataset.babyScreen ?? 'normal',
      watchers: document.querySelector('#watchers')?.innerText ?? '',
      talkBack: window.talkPeak > 0.02,
      talkPeak: window.talkPeak,
      requests: [...document.querySelectorAll('.request[data-code]')].map((r) => ({ code: r.dataset.code, text: r.innerText })),
    }));
    if (/^[0-9]{6}$/.test(now.pin)) report('pin', 'pin', now.pin);
    report('status', 'state', now.status);
    report('screen', 'mode', now.screen);
    report('watchers', 'text', now.watchers);
    report('talkBack', 'active', now.talkBack, { peak: now.talkPeak });
    for (const request of now.requests) {
      if (requestsSeen.has(request.code)) continue;
      requestsSeen.add(request.code);
      say({ event: 'request', ...request });
    }
  }
  await new Promise((done) => setTimeout(done, 200));
}
