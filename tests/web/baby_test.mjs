// The page as a baby station: crivana-watch pairs with it on the code both show and receives picture
// and sound and its cry alert; a stranger is refused; a parent page steers it and talks to it.
import test from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { TOKEN, browser, cleanUp, cryWav, dir, openPage, signalServer, station } from './harness.mjs';

test('the page as a baby station', async (t) => {
  const { origin, config } = await signalServer();
  cryWav(join(dir, 'cry.wav'));
  const chromium = await browser({ audio: join(dir, 'cry.wav') });
  t.after(async () => { await chromium.close(); cleanUp(); });
  const babyPage = await openPage(await chromium.newContext(), `${origin}/station/#token=${TOKEN}&role=baby`);
  await babyPage.waitForFunction(() => document.querySelector('#baby-status')?.classList.contains('waitingPeer'), null, { timeout: 0 });
  const pin = (await babyPage.locator('#baby-pin').innerText()).replace(/\s/g, '');
  await babyPage.waitForFunction(() => Boolean(document.querySelector('video.local').srcObject));  // seen while set up
  assert.match(pin, /^[0-9]{6}$/);

  await t.test('crivana-watch pairs on the code both show, then gets picture, sound and the cry alert', async () => {
    const watch = station('crivana-watch', ['--pin', pin], config, join(dir, 'dad'), 'Dad');
    const confirming = await watch.next((e) => e.event === 'pairing' && e.state === 'confirming', 'the check code');
    const request = babyPage.locator(`.request[data-code="${confirming.code}"]`);
    await request.waitFor();
    assert.match(await request.innerText(), /'Dad' wants to watch/);
    await request.getByRole('button', { name: 'Allow' }).click();
    await watch.next((e) => e.event === 'pairing' && e.state === 'verified', 'its proof');
    await watch.next((e) => e.event === 'firstFrame', 'the first frame');
    await babyPage.locator('#watchers', { hasText: 'Watching now: Dad' }).waitFor();
    // Watched, the phone paints no picture of its own until asked to, for a while.
    const previewing = () => babyPage.evaluate(() => Boolean(document.querySelector('video.local').srcObject));
    await babyPage.locator('#show-preview').waitFor();
    assert.equal(await previewing(), false);
    await babyPage.locator('#show-preview').click();
    assert.equal(await previewing(), true);
    assert.ok(await babyPage.locator('video.local').isVisible());
    const rose = await watch.next((e) => e.event === 'cryAlert' && e.active === true, 'the cry alert');
    assert.equal(await babyPage.locator('#baby-cry').getAttribute('data-active'), 'true');
    await watch.next((e) => e.event === 'cryAlert' && e.active === false && watch.lines.indexOf(e) > watch.lines.indexOf(rose),
      'the release when it is quiet again');
    t.after(() => watch.stop());
    // The scale of the other baby stations: the loudest sample, linear (the tone's peak is 0.5).
    const level = await babyPage.waitForFunction(() => {
      const value = document.querySelector('#level').value;
      return value > 0.2 ? value : false;
    }, null, { timeout: 0 });
    assert.ok(Math.abs((await level.jsonValue()) - 0.5) <= 0.05, `level ${await level.jsonValue()}`);

    // Frozen for 15 s, the parent is lost to the link; it comes back on the same connection.
    watch.child.kill('SIGSTOP');
    await babyPage.waitForFunction(() => document.querySelector('#baby-status').classList.contains('reconnecting'), null, { timeout: 0 });
    await new Promise((done) => setTimeout(done, 15000));
    const framesBefore = watch.lines.length;
    watch.child.kill('SIGCONT');
    await babyPage.waitForFunction(() => document.querySelector('#baby-status').classList.contains('connected'), null, { timeout: 0 });
    await watch.next((e) => e.event === 'frames' && e.perSecond > 0 && watch.lines.indexOf(e) >= framesBefore, 'pictures again');
  });

  await t.test('refuses a parent its user denies', async () => {
    const stranger = station('crivana-watch', ['--pin', pin], config, join(dir, 'stranger'), 'Stranger');
    const confirming = await stranger.next((e) => e.event === 'pairing' && e.state === 'confirming', 'the check code');
    await babyPage.locator(`.request[data-code="${confirming.code}"]`).getByRole('button', { name: 'Deny' }).click();
    const refused = await stranger.next((e) => e.event === 'pairing' && e.state === 'refused', 'the refusal');
    assert.equal(refused.reason, 'denied');
    stranger.stop();
  });

  await t.test('a parent page pairs with it, steers its screen and talks to it', async () => {
    const parentPage = await openPage(await chromium.newContext(), `${origin}/station/#token=${TOKEN}&role=parent`);
    await parentPage.locator('#pin').fill(pin);
    await parentPage.locator('#connect').click();
    const card = parentPage.locator(`[data-pin="${pin}"]`);
    await parentPage.waitForFunction((p) => document.querySelector(`[data-pin="${p}"]`)?.dataset.code, pin, { timeout: 0 });
    const code = await card.getAttribute('data-code');
    await babyPage.locator(`.request[data-code="${code}"]`).getByRole('button', { name: 'Allow' }).click();
    await parentPage.waitForFunction((p) => {
      const video = document.querySelector(`[data-pin="${p}"] video`);
      return video?.videoWidth > 0 && document.querySelector(`[data-pin="${p}"]`).dataset.trust === 'verified';
    }, pin, { timeout: 0 });

    await card.getByRole('combobox', { name: 'Baby phone screen' }).selectOption('black');
    await babyPage.waitForFunction(() => document.documentElement.dataset.babyScreen === 'black', null, { timeout: 0 });
    await babyPage.locator('#screen-mode.screen-black').waitFor();

    const talking = babyPage.getByText('A parent is talking');
    assert.equal(await talking.isVisible(), false, 'a parent is said to talk before anybody does');
    const talk = card.locator('.talk');
    await talk.scrollIntoViewIfNeeded();
    const box = await talk.boundingBox();
    await parentPage.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await parentPage.mouse.down();
    // What the baby station plays: the parent's microphone (Chromium's fake one beeps).
    const heard = await babyPage.evaluate(async () => {
      const stream = document.querySelector('#talk-back').srcObject;
      const context = new AudioContext();
      const analyser = context.createAnalyser();
      context.createMediaStreamSource(stream).connect(analyser);
      const samples = new Float32Array(analyser.fftSize);
      for (;;) {
        analyser.getFloatTimeDomainData(samples);
        const peak = samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0);
        if (peak > 0.02) return peak;
        await new Promise((done) => setTimeout(done, 100));
      }
    });
    assert.ok(heard > 0.02);
    await talking.waitFor({ state: 'visible' });
    await parentPage.mouse.up();
    await talking.waitFor({ state: 'hidden' });
  });
});
