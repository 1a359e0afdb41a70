// The baby station's screen: the PIN large, who watches, new parents to allow with their code,
// the camera, the sound level and the cry indication; black or night-light screen when asked.

import { t } from './i18n.js';
import { h, button, show } from './ui.js';
import { Identity, Remembered } from './trust.js';
import { BabySession, THRESHOLD } from './baby_session.js';
import { Diary } from './diary.js';
import { Alerts } from './alerts.js';
import { diaryView } from './diary_view.js';

export async function babyStation(app) {
  const { root, storage, token, header } = app;
  const identity = await Identity.load('baby');
  const parents = new Remembered(storage, 'crivana.parents');
  const diary = new Diary(storage);
  const alerts = new Alerts(storage);
  const session = new BabySession({ token, identity, parents, diary, storage, ownName: storage.getItem('crivana.name') || t('Browser') });

  const pin = h('p', { class: 'pin', id: 'baby-pin', 'aria-label': t('PIN for parents') }, session.pin.replace(/(\d{3})(\d{3})/, '$1 $2'));
  const status = h('span', { class: 'chip', role: 'status', id: 'baby-status' });
  const windowLine = h('p', { class: 'hint', id: 'pairing-window' });
  const watchers = h('p', { class: 'hint', id: 'watchers' });
  const requests = h('section', { class: 'requests', id: 'requests' });
  const cry = h('p', { class: 'note', role: 'status', id: 'baby-cry' });
  const meter = h('meter', { min: 0, max: 1, low: THRESHOLD, high: 0.5, value: 0, 'aria-label': t('Sound level'), id: 'level' });
  const preview = h('video', { autoplay: true, playsinline: true, muted: true, class: 'local', 'aria-label': t('Baby station') });
  preview.muted = true;
  // While a parent watches, the picture is theirs to see: the phone by the cot paints none, unless asked.
  let previewAsked = false;
  let previewAskTimer = 0;
  const previewHidden = h('div', { class: 'preview-hidden', hidden: true, id: 'preview-hidden' },
    h('p', { class: 'hint', text: t('The picture is hidden here while a parent watches.') }),
    button(t('Show the picture for a minute'), () => {
      previewAsked = true;
      clearTimeout(previewAskTimer);
      previewAskTimer = setTimeout(() => { previewAsked = false; showPreview(); }, 60_000);
      showPreview();
    }, { id: 'show-preview', cls: 'small', iconName: 'visibility' }));
  const voice = h('audio', { autoplay: true, id: 'talk-back' });
  const talking = h('p', { class: 'note', hidden: true, text: t('A parent is talking') });
  const paired = h('ul', { class: 'diary', id: 'paired' });
  const overlay = h('div', { hidden: true, id: 'screen-mode' },
    button('', () => session.setDisplayMode('normal'), { iconName: 'visibility', title: t('Normal screen'), cls: 'small' }));
  const error = h('p', { class: 'error', role: 'alert' });
  const diaryPane = diaryView(diary);
  const wake = alerts.wakeHint();

  const stop = button(t('Stop baby station'), async () => {
    await session.stop();
    alerts.keepAwake(false);
    app.restart();
  }, { id: 'baby-stop', cls: 'danger small', iconName: 'stop_circle' });

  show(root, header(button(t('Night diary'), () => diaryPane.toggle(), { id: 'diary-toggle', cls: 'ghost small', iconName: 'bedtime' }), app.running),
    wake,
    h('section', { class: 'card' }, h('div', { class: 'bar' }, h('h2', { text: t('PIN for parents') }), status), pin,
      h('div', { class: 'controls' },
        button(t('Copy the PIN'), () => navigator.clipboard?.writeText(session.pin).catch(() => {}), { cls: 'small', iconName: 'content_copy' }),
        button(t('Add a parent'), () => session.openWindow(), { id: 'add-parent', cls: 'small', iconName: 'person_add' }), stop),
      windowLine, watchers, error),
    requests,
    h('section', { class: 'card' }, h('div', { class: 'video' }, preview), previewHidden, cry, meter, talking, voice),
    h('section', { class: 'card' }, h('h2', { text: t('Paired stations') }), paired),
    diaryPane.element, overlay);

  function showWindow() {
    const left = Math.max(0, Math.round((session.windowClosesAt - Date.now()) / 1000));
    windowLine.textContent = session.windowOpen ? t('Pairing open for new parents · %1', `${Math.floor(left / 60)}:${String(left % 60).padStart(2, '0')}`) : '';
  }

  // A station that could not start waits for nobody and hears nothing: it says so, and no more.
  let failed = false;

  function render() {
    status.className = `chip ${failed ? 'error' : session.status}`;
    status.textContent = failed ? t('Error') : session.status === 'connected' ? t('Connected') : session.status === 'reconnecting' ? t('Reconnecting…') : t('Waiting for parent');
    cry.hidden = failed;
    meter.hidden = failed;
    showWindow();
    const names = session.watchers().map((w) => (w.verified ? w.name || t('Parent station') : t('%1 (not verified)', w.name || t('Parent station'))));
    watchers.textContent = names.length ? t('Watching now: %1', names.join(', ')) : '';
    requests.replaceChildren(...session.requests.map((request) => h('article', { class: 'card request', 'data-code': request.code ?? '' },
      h('p', { text: request.code ? t('\'%1\' wants to watch. Code %2.', request.name || t('Parent station'), request.code)
        : t('A station that cannot prove who it is (not verified) wants to watch.') }),
      request.code ? h('p', { class: 'code', text: request.code }) : null,
      h('div', { class: 'controls' },
        button(t('Allow'), () => session.decide(request.peerId, true), { cls: 'primary', iconName: 'check' }),
        button(t('Deny'), () => session.decide(request.peerId, false), { cls: 'danger', iconName: 'block' })))));
    cry.textContent = session.cryAlert ? t('Loud sound / cry detected') : t('Listening for sounds…');
    cry.dataset.active = String(session.cryAlert);
    talking.hidden = !session.parentTalking;
    if (voice.srcObject !== session.talkStream) voice.srcObject = session.talkStream;
    voice.play().catch(() => {});
    showPreview();
    overlay.hidden = session.displayMode === 'normal';
    overlay.className = session.displayMode === 'black' ? 'screen-black' : session.displayMode === 'nightLight' ? 'screen-night' : '';
    document.documentElement.dataset.babyScreen = session.displayMode;
    paired.replaceChildren(...(parents.all().length ? parents.all().map((parent) => h('li', {},
      `${parent.name || t('Parent station')} · ${t('Paired on %1', new Date(parent.pairedAt ?? Date.now()).toLocaleDateString())} `,
      button(t('Remove'), () => { session.forgetParent(parent.key); render(); }, { cls: 'ghost small', title: t('Remove %1', parent.name || t('Parent station')) })))
      : [h('li', { text: t('No paired stations yet') })]));
  }

  // No preview under a dark screen, nor while a parent watches: a picture nobody looks at still
  // costs the phone its painting, all night.
  function showPreview() {
    const watched = session.watchers().length > 0 && !previewAsked;
    const shown = session.displayMode === 'normal' && !watched ? session.stream ?? null : null;
    if (preview.srcObject !== shown) preview.srcObject = shown;
    preview.parentElement.hidden = watched;
    previewHidden.hidden = !watched || failed;
  }

  session.addEventListener('change', render);
  session.addEventListener('level', () => { meter.value = session.level; });
  // Only the countdown moves each second: the whole screen is built again on changes alone.
  setInterval(() => { if (session.windowOpen) showWindow(); }, 1000);
  render();
  try {
    await session.start();
    alerts.keepAwake(true);
  } catch (failure) {
    console.debug(`Baby station did not start: ${failure.message}`);
    failed = true;
    error.textContent = failure.name === 'NotAllowedError' || failure.name === 'NotFoundError'
      ? t('Camera / microphone access is required.') : t('Couldn’t start the connection. Check the internet and try again.');
  }
  window.addEventListener('pagehide', () => { session.stop(); });
  render();
}
