// The web station's figures for the browser bench, run by browser_bench.py inside the network namespace:
//   node web_page_bench.mjs BUILD ORIGIN TOKEN CONFIG RUNS RELAY SECONDS
// One JSON line per figure on stdout:
//   {"figure":"pageBabyToWatch","ms":[...],"afterAllowMs":[...]}   the page as baby station, a new
//       crivana-watch each run: from the watch's start of pairing to its first frame, the page's user
//       allowing at once (the click's own time included); and from the Allow to the first frame
//   {"figure":"babyToPageParent","ms":[...]}  crivana-baby, a new page parent each run: from Connect
//       to the first decoded frame
//   {"figure":"cpu","page":{...},"standard":{...}}  the baby side's browser over the same SECONDS, both
//       pairs at once, each with a browser parent: the page, and the standard browser pair's baby
//       (RELAY serves it); each with its CPU in % of one core and the video it sent (width, frames
//       per second, kbit/s)
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

process.env.CRIVANA_BUILD_DIR = process.argv[2];
const { browser, dir, openPage, processTree, station } = await import('../tests/web/harness.mjs');
const [, , , origin, token, config, runsText, relay, secondsText] = process.argv;
const runs = Number(runsText);
const seconds = Number(secondsText);
const say = (line) => process.stdout.write(`${JSON.stringify(line)}\n`);
const pause = (ms) => new Promise((done) => setTimeout(done, ms));

async function babyPage(chromium) {
  const page = await openPage(await chromium.newContext(), `${origin}/station/#token=${token}&role=baby`);
  await page.waitForFunction(() => document.querySelector('#baby-status')?.classList.contains('waitingPeer'), null, { timeout: 0 });
  return { page, pin: (await page.locator('#baby-pin').innerText()).replace(/\s/g, '') };
}

/** Allows the watch's request on the page; when it asked, in ms after `since`. */
async function allowEach(page, watch, since = performance.now()) {
  const confirming = await watch.next((e) => e.event === 'pairing' && e.state === 'confirming', 'the check code');
  const asked = performance.now() - since;
  await page.locator(`.request[data-code="${confirming.code}"]`).getByRole('button', { name: 'Allow' }).click();
  return asked;
}

/** CPU seconds of a browser and all its processes so far. */
function cpuSeconds(chromium) {
  let ticks = 0;
  for (const pid of processTree(chromium.pid)) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* ended */ }
  }
  return ticks / 100;
}

/** A context whose pages keep their peer connections, for what they send. */
async function watchedContext(chromium) {
  const context = await chromium.newContext();
  await context.addInitScript(() => {
    const Native = window.RTCPeerConnection;
    window.benchConnections = [];
    window.RTCPeerConnection = function RTCPeerConnection(...args) {
      const pc = new Native(...args);
      window.benchConnections.push(pc);
      return pc;
    };
    window.RTCPeerConnection.prototype = Native.prototype;
  });
  return context;
}

/** The video the page sends: its width, frames per second and bytes so far. */
function sentVideo(page) {
  return page.evaluate(async () => {
    const sent = { width: 0, fps: 0, bytes: 0 };
    for (const pc of window.benchConnections) {
      if (pc.connectionState === 'closed') continue;
      for (const entry of (await pc.getStats()).values()) {
        if (entry.type !== 'outbound-rtp' || entry.kind !== 'video') continue;
        sent.width = Math.max(sent.width, entry.frameWidth ?? 0);
        sent.fps = Math.max(sent.fps, entry.framesPerSecond ?? 0);
        sent.bytes += entry.bytesSent ?? 0;
      }
    }
    return sent;
  });
}

/** The baby browser's CPU over SECONDS, in % of one core, and what its page sent meanwhile. */
async function cpuOver(chromium, page) {
  const before = cpuSeconds(chromium);
  const sentBefore = await sentVideo(page);
  const started = performance.now();
  await pause(seconds * 1000);
  const elapsed = (performance.now() - started) / 1000;
  const sent = await sentVideo(page);
  return {
    cpu: (100 * (cpuSeconds(chromium) - before)) / elapsed,
    width: sent.width,
    fps: sent.fps,
    kbps: (8 * (sent.bytes - sentBefore.bytes)) / elapsed / 1000,
  };
}

// The page as baby station, a new parent and a new pairing each run.
{
  const chromium = await browser();
  const times = [];
  const afterAllow = [];
  for (let run = 0; run < runs; run += 1) {
    const { page, pin } = await babyPage(chromium);
    const started = performance.now();
    const watch = station('crivana-watch', ['--pin', pin], config, join(dir, `watch${run}`), 'Bench');
    const asked = await allowEach(page, watch, started);
    const allowed = performance.now() - started;
    const first = await Promise.race([watch.next((e) => e.event === 'firstFrame', 'the first frame'), pause(20000)]);
    if (first) {
      times.push(first.ms);
      afterAllow.push(performance.now() - started - allowed);
    }
    if (process.env.BENCH_VERBOSE && first) {
      process.stderr.write(`  page baby: watch asks at ${asked.toFixed(0)} ms, allowed ${allowed.toFixed(0)} ms, first frame `
        + `${(performance.now() - started).toFixed(0)} ms after the watch's start, ${first.ms} ms after its pairing began\n`);
    }
    watch.stop();
    await page.context().close();
    await pause(1000);
  }
  say({ figure: 'pageBabyToWatch', ms: times, afterAllowMs: afterAllow });
  await chromium.close();
}

// The page as parent of crivana-baby, started 2 s before, a new browser each run.
{
  const times = [];
  for (let run = 0; run < runs; run += 1) {
    const baby = station('crivana-baby', ['--headless', '--test-source', '--pin', String(400001 + run)], config,
      join(dir, `baby${run}`));
    await baby.next((e) => e.event === 'pin', 'its PIN');
    await pause(2000);
    const chromium = await browser();
    const page = await openPage(await chromium.newContext(), `${origin}/station/#token=${token}&role=parent`);
    await page.locator('#pin').fill(String(400001 + run));
    const started = performance.now();
    await page.locator('#connect').click();
    try {
      await page.waitForFunction(() => document.querySelector('[data-pin] video')?.videoWidth > 0, null,
        { timeout: 20000, polling: 10 });
      times.push(performance.now() - started);
    } catch { /* no frame */ }
    await chromium.close();
    baby.stop();
    await pause(1000);
  }
  say({ figure: 'babyToPageParent', ms: times });
}

// The baby side's CPU: both pairs at once, so that the machine's other work weighs on both alike; each
// baby in a browser of its own, the parents in another; measured once the picture has grown to its size.
{
  const parents = await browser();
  const pageBaby = await browser();
  const page = await openPage(await watchedContext(pageBaby), `${origin}/station/#token=${token}&role=baby`);
  await page.waitForFunction(() => document.querySelector('#baby-status')?.classList.contains('waitingPeer'), null, { timeout: 0 });
  const pin = (await page.locator('#baby-pin').innerText()).replace(/\s/g, '');
  const parent = await openPage(await parents.newContext(), `${origin}/station/#token=${token}&role=parent`);
  await parent.locator('#pin').fill(pin);
  await parent.locator('#connect').click();
  await parent.waitForFunction((p) => document.querySelector(`[data-pin="${p}"]`)?.dataset.code, pin, { timeout: 20000 });
  const code = await parent.locator(`[data-pin="${pin}"]`).getAttribute('data-code');
  await page.locator(`.request[data-code="${code}"]`).getByRole('button', { name: 'Allow' }).click();
  await parent.waitForFunction(() => document.querySelector('[data-pin] video')?.videoWidth > 0, null, { timeout: 20000 });

  const standardBaby = await browser();
  const standard = await openPage(await watchedContext(standardBaby), `${relay}/?role=baby&pin=500001&token=${token}`);
  await pause(3000);
  const standardParent = await openPage(await parents.newContext(), `${relay}/?role=parent&pin=500001&token=${token}`);
  await standardParent.waitForFunction(() => document.querySelector('#remote')?.videoWidth > 0, null, { timeout: 20000 });
  await pause(30000);
  const [ofPage, ofStandard] = await Promise.all([cpuOver(pageBaby, page), cpuOver(standardBaby, standard)]);
  await Promise.all([pageBaby.close(), standardBaby.close(), parents.close()]);
  say({ figure: 'cpu', page: ofPage, standard: ofStandard });
}
process.exit(0);
