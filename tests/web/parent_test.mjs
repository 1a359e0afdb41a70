// The page as a parent of crivana-baby: pairing with its check code and proof, picture and sound,
// the cry banner, talk-back heard, a control carried out, the lost-link alarm.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { TOKEN, browser, cleanUp, dir, openPage, signalServer, station } from './harness.mjs';

async function frameShown(page, pin) {
  await page.waitForFunction((p) => {
    const video = document.querySelector(`[data-pin="${p}"] video`);
    return video && video.videoWidth > 0 && video.srcObject?.getAudioTracks().length > 0 && !video.paused;
  }, pin, { timeout: 0 });
}

test('the page as a parent of crivana-baby', async (t) => {
  const { origin, config } = await signalServer();
  const baby = station('crivana-baby', ['--headless', '--test-source', '--cry-after', '6', '--cry-for', '8'],
    config, join(dir, 'baby'));
  const chromium = await browser();
  const context = await chromium.newContext();
  t.after(async () => { await chromium.close(); cleanUp(); });
  const { pin } = await baby.next((e) => e.event === 'pin', 'its PIN');
  const page = await openPage(context, `${origin}/station/#token=${TOKEN}&role=parent`);
  const card = page.locator(`[data-pin="${pin}"]`);

  await t.test('refuses a baby station in the room of a remembered one that proves another key', async () => {
    await page.evaluate(async (room) => {
      const pair = await crypto.subtle.generateKey({ name: 'ECDSA', namedCurve: 'P-256' }, true, ['sign', 'verify']);
      const spki = new Uint8Array(await crypto.subtle.exportKey('spki', pair.publicKey));
      const key = btoa(String.fromCharCode(...spki));
      localStorage.setItem('crivana.babies', JSON.stringify([{ key, name: 'Ours', pin: room }]));
    }, pin);
    await page.reload();
    await page.locator('#remembered button', { hasText: 'Ours' }).click();
    await page.waitForFunction((p) => document.querySelector(`[data-pin="${p}"]`)?.dataset.trust === 'failed', pin, { timeout: 0 });
    assert.match(await card.innerText(), /Could not verify the baby station\. It may not be yours\./);
    assert.equal(await card.locator('video').evaluate((v) => v.srcObject?.getTracks().length ?? 0), 0);
    await card.getByRole('button', { name: 'Hang up' }).click();
    await page.evaluate(() => localStorage.removeItem('crivana.babies'));
    await page.reload();
  });

  await t.test('pairs by PIN on the code the baby station shows, and sees and hears it', async () => {
    await page.locator('#pin').fill(pin);
    await page.locator('#connect').click();
    const admitted = await baby.next((e) => e.event === 'pairing' && e.state === 'admitted', 'the admission');
    assert.equal(admitted.verified, true);
    await frameShown(page, pin);
    assert.equal(await card.getAttribute('data-trust'), 'verified');
    assert.equal(await card.getAttribute('data-code'), admitted.code);
    assert.equal(await card.getAttribute('data-status'), 'connected');
  });

  await t.test('shows the cry banner when the baby station reports a cry', async () => {
    await baby.next((e) => e.event === 'scriptedCry', 'the scripted cry');
    await card.locator('.banner:not(.lost)').waitFor({ state: 'visible', timeout: 0 });
    assert.match(await card.locator('.banner:not(.lost)').innerText(), /Possible cry - check on your baby/);
    // The baby station tells the release too: the next cry rises again.
    await card.locator('.banner:not(.lost)').waitFor({ state: 'hidden', timeout: 0 });
  });

  await t.test('talks while the button is held', async () => {
    const talk = card.locator('.talk');
    await talk.scrollIntoViewIfNeeded();
    const box = await talk.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await baby.next((e) => e.event === 'talkBack' && e.active === true, 'the parent heard');
    await page.mouse.up();
    const heardAt = baby.lines.length;
    await baby.next((e, i) => e.event === 'talkBack' && e.active === false && baby.lines.indexOf(e) >= heardAt, 'the talk ended');
  });

  await t.test('turns the torch on and shows what the baby station reports', async () => {
    await card.getByRole('button', { name: /Flashlight/ }).click();
    await baby.next((e) => e.event === 'torch' && e.on === true, 'the torch on');
    await card.locator('button[aria-pressed="true"]', { hasText: 'Flashlight: on' }).waitFor();
  });

  await t.test('opens the remembered baby station again on its key alone', async () => {
    await page.reload();
    const again = page.locator('#remembered button');
    await again.waitFor();
    await again.click();
    await frameShown(page, pin);
    assert.equal(await card.getAttribute('data-trust'), 'verified');
    assert.equal(await card.getAttribute('data-code'), '');
  });

  await t.test('watches a second camera on the same page', async () => {
    const second = station('crivana-baby', ['--headless', '--test-source'], config, join(dir, 'second'));
    const { pin: other } = await second.next((e) => e.event === 'pin', 'its PIN');
    await page.locator('#add-camera').click();
    await page.locator('#pin').fill(other);
    await page.locator('#connect').click();
    await frameShown(page, other);
    await frameShown(page, pin);
    t.after(() => second.stop());
  });

  await t.test('comes back after the baby station was away for 15 s', async () => {
    baby.child.kill('SIGSTOP');
    await page.waitForFunction((p) => document.querySelector(`[data-pin="${p}"]`).dataset.status === 'reconnecting', pin, { timeout: 0 });
    await new Promise((done) => setTimeout(done, 15000));
    baby.child.kill('SIGCONT');
    await page.waitForFunction((p) => document.querySelector(`[data-pin="${p}"]`).dataset.status === 'connected', pin, { timeout: 0 });
    // Pictures again: the frame counter moves.
    await page.waitForFunction(async (p) => {
      const video = document.querySelector(`[data-pin="${p}"] video`);
      const before = video.getVideoPlaybackQuality().totalVideoFrames;
      await new Promise((done) => setTimeout(done, 500));
      return video.getVideoPlaybackQuality().totalVideoFrames > before;
    }, pin, { timeout: 0 });
    // Whatever alarm the outage raised ends with the pictures' return.
    await card.locator('.banner.lost').waitFor({ state: 'hidden', timeout: 0 });
  });

  await t.test('raises the lost-link alarm when the baby station is gone', async () => {
    // Stopped, it hangs up: still, nothing comes from it any more, and that is what the alarm is for.
    baby.child.kill('SIGTERM');
    await card.locator('.banner.lost').waitFor({ state: 'visible', timeout: 0 });
    assert.match(await card.locator('.banner.lost').innerText(), /Connection lost/);
  });
});
