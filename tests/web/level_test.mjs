// One scale for the cry rule on every baby station: the same tone (crivana-baby's test tone, a 440 Hz
// sine of peak 0.3) measured by crivana-baby and by the page, from a WAV as Chromium's microphone.
import test from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { TOKEN, browser, cleanUp, dir, openPage, signalServer, station, wav } from './harness.mjs';

const TONE = { peak: 0.3, hertz: 440 };
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

test('crivana-baby and the page measure one tone alike', async (t) => {
  const { origin, config } = await signalServer();
  const toneConfig = join(dir, 'tone.conf');
  writeFileSync(toneConfig, readFileSync(config, 'utf8').replace('[media]\n', '[media]\ntest_sound=tone\n'));
  wav(join(dir, 'tone.wav'), 4, (s) => TONE.peak * Math.sin(2 * Math.PI * TONE.hertz * s));
  const chromium = await browser({ audio: join(dir, 'tone.wav') });
  t.after(async () => { await chromium.close(); cleanUp(); });

  const baby = station('crivana-baby', ['--headless', '--test-source', '--report-level'], toneConfig, join(dir, 'baby'));
  t.after(() => baby.stop());
  // The first seconds hold the capture's start.
  await baby.next((e) => e.event === 'level' && baby.lines.filter((l) => l.event === 'level').length >= 7, 'its levels');
  const ours = median(baby.lines.filter((e) => e.event === 'level').slice(2).map((e) => e.peak));

  const page = await openPage(await chromium.newContext(), `${origin}/station/#token=${TOKEN}&role=baby`);
  await page.waitForFunction(() => document.querySelector('#level')?.value > 0.05, null, { timeout: 0 });
  const theirs = median(await page.evaluate(async () => {
    const seen = [];
    for (let i = 0; i < 20; i += 1) {
      seen.push(document.querySelector('#level').value);
      await new Promise((done) => setTimeout(done, 250));
    }
    return seen;
  }));
  console.log(`the tone of peak ${TONE.peak}: crivana-baby ${ours.toFixed(3)}, the page ${theirs.toFixed(3)}`);
  assert.ok(Math.abs(theirs - ours) <= 0.1 * ours, `crivana-baby ${ours}, the page ${theirs}`);
  assert.ok(Math.abs(ours - TONE.peak) <= 0.1 * TONE.peak, `crivana-baby hears ${ours} of a tone of ${TONE.peak}`);
});
