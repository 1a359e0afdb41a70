// The page as the server serves it: its token, its policy, its files.
import test from 'node:test';
import assert from 'node:assert/strict';
import { TOKEN, browser, cleanUp, openPage, signalServer } from './harness.mjs';

test('the page', async (t) => {
  const { origin } = await signalServer();
  const chromium = await browser();
  t.after(async () => { await chromium.close(); cleanUp(); });

  await t.test('takes the token from the link, keeps it and takes it out of the address', async () => {
    const context = await chromium.newContext();
    const page = await openPage(context, `${origin}/station/#token=${TOKEN}`);
    await page.locator('#role-parent').waitFor();
    assert.equal(new URL(page.url()).hash, '');
    assert.equal(await page.evaluate(() => localStorage.getItem('crivana.token')), TOKEN);
    await page.reload();
    await page.locator('#role-parent').waitFor();
    await context.close();
  });

  await t.test('asks for the token once when the link has none', async () => {
    const context = await chromium.newContext();
    const page = await openPage(context, `${origin}/station/`);
    await page.locator('#token').fill(` ${TOKEN} `);
    await page.locator('#token-continue').click();
    await page.locator('#role-baby').waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem('crivana.token')), TOKEN);
    await context.close();
  });

  await t.test('speaks Slovak when the browser does, and English at a tap', async () => {
    const context = await chromium.newContext({ locale: 'sk-SK' });
    const page = await openPage(context, `${origin}/station/#token=${TOKEN}`);
    await page.locator('#role-parent', { hasText: 'Pripojenie PIN-om' }).waitFor();
    await page.locator('#language').click();
    await page.locator('#role-parent', { hasText: 'Connect with PIN' }).waitFor();
    await context.close();
  });

  await t.test('opens without the network once it has been open', async () => {
    const context = await chromium.newContext();
    const page = await openPage(context, `${origin}/station/#token=${TOKEN}`);
    await page.locator('#role-parent').waitFor();
    await page.evaluate(() => navigator.serviceWorker.ready);
    await context.setOffline(true);
    await page.reload();
    await page.locator('#role-parent').waitFor();
    await context.close();
  });

  await t.test('asks to keep the screen on where the page cannot', async () => {
    const context = await chromium.newContext();
    await context.addInitScript(() => { delete Navigator.prototype.wakeLock; });
    const page = await openPage(context, `${origin}/station/#token=${TOKEN}&role=baby`);
    await page.locator('#wake-hint', { hasText: 'Keep this page open and the screen on' }).waitFor();
    await context.close();
  });

  await t.test('runs no inline script and reaches no other origin', async () => {
    const context = await chromium.newContext();
    const page = await openPage(context, `${origin}/station/`);
    await page.locator('#token').waitFor();
    const outcome = await page.evaluate(async () => {
      const refused = [];
      document.addEventListener('securitypolicyviolation', (event) => refused.push(event.effectiveDirective));
      const script = document.createElement('script');
      script.textContent = 'window.inlineRan = true;';
      document.body.append(script);
      const handler = document.createElement('div');
      handler.setAttribute('onclick', 'window.handlerRan = true');
      document.body.append(handler);
      handler.click();
      try { await fetch('http://localhost:9/'); } catch { /* refused, as it must be */ }
      await new Promise((done) => setTimeout(done, 0));
      return { inline: window.inlineRan === true, handler: window.handlerRan === true, refused: refused.sort() };
    });
    assert.deepEqual(outcome, { inline: false, handler: false, refused: ['connect-src', 'script-src-attr', 'script-src-elem'] });
    assert.deepEqual(page.consoleLines.filter((line) => line.startsWith('pageerror')), []);
    await context.close();
  });
});
