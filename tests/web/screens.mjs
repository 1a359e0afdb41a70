// Pictures of every state of the page, to be looked at: a phone (390x844) and a tablet (768x1024), day
// and night theme, English and Slovak, baby and parent roles, into OUT (build/web-screens):
//   node screens.mjs OUT
// Run inside the network namespace of tests/support/in_netns.sh, with CRIVANA_BUILD_DIR set.
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { TOKEN, browser, cleanUp, cryWav, dir, openPage, signalServer, station } from './harness.mjs';

const out = process.argv[2];
mkdirSync(out, { recursive: true });
const SIZES = [[390, 844], [768, 1024]];
const pause = (ms) => new Promise((done) => setTimeout(done, ms));
const untilTrue = (page, fn, arg) => page.waitForFunction(fn, arg, { timeout: 30000 });

const { origin, config } = await signalServer();
cryWav(join(dir, 'cry.wav'));
const chromium = await browser({ audio: join(dir, 'cry.wav') });
let shots = 0;

/** The page as it is now, in every size and theme; `ready`: waits for a passing state to come again. */
async function shot(page, language, name, ready = async () => {}) {
  for (const [width, height] of SIZES) {
    await page.setViewportSize({ width, height });
    for (const theme of ['day', 'night']) {
      await page.evaluate((night) => document.documentElement.classList.toggle('night', night), theme === 'night');
      await pause(150);
      await ready();
      await page.screenshot({ path: join(out, `${language}-${name}-${width}x${height}-${theme}.png`), fullPage: true });
      shots += 1;
    }
  }
}

async function context(language) {
  return chromium.newContext({ locale: language === 'sk' ? 'sk-SK' : 'en-US' });
}

async function babyPage(language, init = null) {
  const ctx = await context(language);
  if (init) await ctx.addInitScript(init);
  const page = await openPage(ctx, `${origin}/station/#token=${TOKEN}&role=baby`);
  return page;
}

async function pinOf(page) {
  await untilTrue(page, () => document.querySelector('#baby-status')?.classList.contains('waitingPeer'));
  return (await page.locator('#baby-pin').innerText()).replace(/\s/g, '');
}

async function parentPage(language) {
  return openPage(await context(language), `${origin}/station/#token=${TOKEN}&role=parent`);
}

async function connect(parent, pin) {
  const add = parent.locator('#add-camera');
  if (await add.isVisible()) await add.click();
  await parent.locator('#pin').fill(pin);
  await parent.locator('#connect').click();
}

for (const language of ['en', 'sk']) {
  const home = (name) => join(dir, `${language}-${name}`);
  // Before any station: the token, then the role.
  const first = await openPage(await context(language), `${origin}/station/`);
  await first.locator('#token').waitFor();
  await shot(first, language, 'token');
  await first.locator('#token').fill(TOKEN);
  await first.locator('#token-continue').click();
  await first.locator('#role-baby').waitFor();
  await shot(first, language, 'roles');
  await first.context().close();

  // No camera allowed.
  const refusedCamera = await babyPage(language, () => {
    navigator.mediaDevices.getUserMedia = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
  });
  await refusedCamera.locator('.error:not(:empty)').first().waitFor();
  await shot(refusedCamera, language, 'baby-no-camera');
  await refusedCamera.context().close();

  // The page as baby station: its PIN, a parent asking with its code, watched, a cry.
  const baby = await babyPage(language);
  const pin = await pinOf(baby);
  await pause(1000);
  await shot(baby, language, 'baby-waiting');
  const parent = await parentPage(language);
  await parent.locator('#pin').waitFor();
  await shot(parent, language, 'parent-join');
  await connect(parent, pin);
  await untilTrue(parent, (p) => document.querySelector(`[data-pin="${p}"]`)?.dataset.code, pin);
  const code = await parent.locator(`[data-pin="${pin}"]`).getAttribute('data-code');
  await baby.locator(`.request[data-code="${code}"]`).waitFor();
  await shot(parent, language, 'parent-check-code');
  await shot(baby, language, 'baby-request');
  await baby.locator(`.request[data-code="${code}"] button.primary`).click();
  await untilTrue(parent, (p) => document.querySelector(`[data-pin="${p}"] video`)?.videoWidth > 0, pin);
  await shot(baby, language, 'baby-watched-cry',
    () => untilTrue(baby, () => document.querySelector('#baby-cry')?.dataset.active === 'true'));
  await parent.locator(`[data-pin="${pin}"] .banner:not(.lost)`).waitFor({ state: 'visible', timeout: 30000 });
  await shot(parent, language, 'parent-cry');
  for (const mode of ['black', 'nightLight']) {
    await parent.locator(`[data-pin="${pin}"] select`).first().selectOption(mode);
    await untilTrue(baby, (m) => document.documentElement.dataset.babyScreen === m, mode);
    await shot(baby, language, `baby-screen-${mode}`);
  }
  await parent.locator(`[data-pin="${pin}"] select`).first().selectOption('normal');

  // A second camera (crivana-baby), then its link lost.
  const other = station('crivana-baby', ['--headless', '--test-source'], config, home('baby'), 'Kitchen');
  const { pin: otherPin } = await other.next((e) => e.event === 'pin', 'its PIN');
  await connect(parent, otherPin);
  await untilTrue(parent, (p) => document.querySelector(`[data-pin="${p}"] video`)?.videoWidth > 0, otherPin);
  await pause(1500);
  await shot(parent, language, 'parent-two-cameras');
  other.child.kill('SIGKILL');
  await parent.locator(`[data-pin="${otherPin}"] .banner.lost`).waitFor({ state: 'visible', timeout: 60000 });
  await shot(parent, language, 'parent-lost');

  // A parent the baby station's user refuses.
  const stranger = await parentPage(language);
  await connect(stranger, pin);
  await untilTrue(stranger, (p) => document.querySelector(`[data-pin="${p}"]`)?.dataset.code, pin);
  const strangerCode = await stranger.locator(`[data-pin="${pin}"]`).getAttribute('data-code');
  await baby.locator(`.request[data-code="${strangerCode}"] button.danger`).click();
  await untilTrue(stranger, (p) => document.querySelector(`[data-pin="${p}"]`)?.dataset.trust === 'refused', pin);
  await shot(stranger, language, 'parent-refused');
  await stranger.context().close();

  // A baby station in a remembered one's room that proves another key.
  const fooled = await parentPage(language);
  await fooled.evaluate(async (room) => {
    const pair = await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify']);
    const spki = new Uint8Array(await crypto.subtle.exportKey('spki', pair.publicKey));
    localStorage.setItem('crivana.babies', JSON.stringify([{ key: btoa(String.fromCharCode(...spki)), name: 'Nursery', pin: room }]));
  }, pin);
  await fooled.reload();
  await fooled.locator('#remembered button').first().click();
  await untilTrue(fooled, (p) => document.querySelector(`[data-pin="${p}"]`)?.dataset.trust === 'failed', pin);
  await shot(fooled, language, 'parent-failed');
  await fooled.context().close();

  await parent.context().close();
  await untilTrue(baby, () => !document.querySelector('#baby-status').classList.contains('connected'));
  await shot(baby, language, 'baby-parent-gone');
  await baby.context().close();
}
await chromium.close();
cleanUp();
console.log(`${shots} pictures in ${out}`);
process.exit(0);
