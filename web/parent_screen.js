// The parent's screen: join by PIN (or a remembered baby station), then one card per camera with
// picture and sound, the cry banner, the lost-link alarm, the talk button and the controls.

import { t } from './i18n.js';
import { h, button, icon, show } from './ui.js';
import { Identity, Remembered } from './trust.js';
import { ParentSession } from './parent_session.js';
import { Diary } from './diary.js';
import { Alerts } from './alerts.js';
import { diaryView } from './diary_view.js';

const STATUS_TEXT = {
  idle: () => t('Ready'),
  waitingPeer: () => t('Waiting for baby station'),
  negotiating: () => t('Connecting…'),
  connected: () => t('Connected'),
  reconnecting: () => t('Reconnecting…'),
  error: () => t('Error'),
};

const REFUSAL_TEXT = {
  denied: () => t('The baby station did not allow this station.'),
  removed: () => t('This station was removed on the baby station.'),
  closed: () => t('This baby station is not accepting new parents. Press \'Add a parent\' on the baby station, then try again.'),
  proof: () => t('Could not verify the baby station. It may not be yours.'),
};

export async function parentStation(app, pinFromLink) {
  const { root, storage, token, header } = app;
  const identity = await Identity.load('parent');
  const babies = new Remembered(storage, 'crivana.babies');
  const diary = new Diary(storage);
  const alerts = new Alerts(storage);
  const sessions = [];
  let microphone = null;

  const cards = h('section', { class: 'cameras', id: 'cameras' });
  const form = pairForm();
  const diaryPane = diaryView(diary);
  const wake = alerts.wakeHint();
  show(root, header(button(t('Night diary'), () => diaryPane.toggle(), { id: 'diary-toggle', cls: 'ghost small', iconName: 'bedtime' }), app.running),
    wake, form.element, form.more, cards, diaryPane.element);

  // With one camera, Space talks while held wherever the focus is (but in a text field).
  const typing = (target) => target instanceof HTMLInputElement || target instanceof HTMLTextAreaElement || target instanceof HTMLSelectElement;
  document.addEventListener('keydown', (event) => {
    if (event.key !== ' ' || event.repeat || typing(event.target) || sessions.length !== 1 || event.target.closest?.('.talk')) return;
    event.preventDefault();
    sessions[0].talk(true);
  });
  document.addEventListener('keyup', (event) => {
    if (event.key === ' ' && sessions.length === 1 && !event.target.closest?.('.talk')) sessions[0].talk(false);
  });
  window.addEventListener('blur', () => sessions.forEach((s) => s.talk(false)));

  async function openMicrophone() {
    if (microphone || !navigator.mediaDevices?.getUserMedia) return microphone;
    try {
      microphone = await navigator.mediaDevices.getUserMedia({
        audio: { echoCancellation: true, noiseSuppression: true, autoGainControl: true }, video: false,
      });
    } catch (error) {
      console.debug(`No microphone for talking: ${error.message}`);
    }
    return microphone;
  }

  async function connect(pin, cameraName) {
    if (sessions.some((s) => s.pin === pin)) {
      form.error(t('This camera is already connected. Enter a different PIN for another baby station.'));
      return;
    }
    alerts.prepare();
    const mic = await openMicrophone();
    const session = new ParentSession({
      token, pin, cameraName, identity, babies, diary, ownName: ownName(storage),
      microphone: mic ? mic.clone() : null,
    });
    sessions.push(session);
    const card = cameraCard(session, () => {
      sessions.splice(sessions.indexOf(session), 1);
      card.remove();
      session.hangUp();
      alerts.update(sessions);
      if (sessions.length === 0) {
        form.collapse(false);
        alerts.keepAwake(false);
      }
    });
    cards.append(card);
    form.collapse(true);
    session.addEventListener('change', () => alerts.update(sessions));
    session.addEventListener('cry', () => alerts.cry(session.displayName() || t('Camera %1', sessions.indexOf(session) + 1)));
    session.addEventListener('lost', () => alerts.lost(session.displayName() || t('Camera %1', sessions.indexOf(session) + 1)));
    alerts.keepAwake(true);
    try {
      await session.start();
    } catch (error) {
      console.debug(`Could not start: ${error.message}`);
      form.error(t('Couldn’t start the connection. Check the internet and try again.'));
      card.remove();
      sessions.splice(sessions.indexOf(session), 1);
      session.hangUp();
    }
  }

  function pairForm() {
    const pin = h('input', { id: 'pin', inputmode: 'numeric', autocomplete: 'off', maxlength: 6, pattern: '[0-9]{6}', placeholder: '••••••' });
    const name = h('input', { id: 'camera-name', autocomplete: 'off', maxlength: 40, placeholder: t('Nursery / crib') });
    const error = h('p', { class: 'error', role: 'alert', id: 'pair-error' });
    const remembered = h('div', { class: 'controls', id: 'remembered' });
    const submit = () => {
      const digits = pin.value.replace(/\s/g, '');
      if (!/^[0-9]{6}$/.test(digits)) {
        error.textContent = t('PIN must be 6 digits.');
        return;
      }
      error.textContent = '';
      pin.value = '';
      connect(digits, name.value.trim());
      name.value = '';
    };
    pin.addEventListener('keydown', (event) => { if (event.key === 'Enter') submit(); });
    const fill = () => {
      remembered.replaceChildren(...babies.all().filter((b) => b.pin).map((baby) => button(
        baby.name || `PIN ${baby.pin}`, () => connect(baby.pin, baby.name ?? ''),
        { cls: 'small', iconName: 'videocam', title: `${t('Connect')}: ${baby.name || baby.pin}` })));
      remembered.hidden = remembered.children.length === 0;
    };
    fill();
    const element = h('section', { class: 'card', id: 'pair' },
      h('h2', { text: t('Connect to baby station') }),
      h('p', { class: 'hint', text: t('Type the 6-digit PIN shown on the baby station. Extra cameras can be added later.') }),
      h('label', { for: 'pin', text: t('PIN') }), pin,
      h('label', { for: 'camera-name', text: t('Camera name (optional)') }), name,
      error, button(t('Connect'), submit, { id: 'connect', cls: 'primary', iconName: 'link' }),
      remembered);
    if (pinFromLink && /^[0-9]{6}$/.test(pinFromLink)) queueMicrotask(() => connect(pinFromLink, ''));
    // With a camera on screen the form folds away behind one button, the picture being what counts.
    const more = button(t('Add another camera'), () => collapse(false), { id: 'add-camera', cls: 'small', iconName: 'add' });
    more.hidden = true;
    const collapse = (folded) => {
      element.hidden = folded;
      more.hidden = !folded;
      if (!folded) pin.focus();
    };
    return { element, more, error: (text) => { error.textContent = text; collapse(false); }, fill, collapse };
  }

  function cameraCard(session, remove) {
    const video = h('video', { autoplay: true, playsinline: true, 'aria-label': t('Show camera') });
    const chip = h('span', { class: 'chip', role: 'status' });
    const title = h('h2', {});
    const trustLine = h('p', { class: 'note', role: 'status' });
    const cryBanner = h('div', { class: 'banner', role: 'alert', hidden: true },
      icon('campaign'), h('span', { text: t('Possible cry - check on your baby') }),
      button('', () => { dismissedCry = true; render(); }, { iconName: 'close', title: t('Close'), cls: 'small' }));
    const lostBanner = h('div', { class: 'banner lost', role: 'alert', hidden: true },
      icon('signal_wifi_off'), h('span', { class: 'lost-text' }),
      button(t('Silence alarm'), () => alerts.silence(), { cls: 'small' }));
    const strangerLine = h('p', { class: 'note', hidden: true });
    const talk = h('button', { type: 'button', class: 'btn talk', 'aria-pressed': 'false', id: `talk-${session.pin}` },
      icon('mic'), h('span', { class: 'label' }));
    const torch = button(t('Flashlight'), () => session.setTorch(!session.controls.torch), { iconName: 'flashlight_on', cls: 'small' });
    const mode = h('select', { 'aria-label': t('Baby phone screen'), class: 'btn small' },
      h('option', { value: 'normal', text: t('Normal screen') }),
      h('option', { value: 'black', text: t('Dark screen') }),
      h('option', { value: 'nightLight', text: t('Night light') }));
    mode.addEventListener('change', () => session.setDisplayMode(mode.value));
    const quality = h('select', { 'aria-label': t('Video quality'), class: 'btn small' },
      h('option', { value: 'low', text: t('Low') }), h('option', { value: 'medium', text: t('Medium') }),
      h('option', { value: 'high', text: t('High'), selected: true }));
    quality.addEventListener('change', () => session.setQuality(quality.value));
    const switcher = button(t('Switch camera'), () => session.switchCamera(), { iconName: 'cameraswitch', cls: 'small' });
    const hangUp = button(t('Hang up'), remove, { iconName: 'call_end', cls: 'danger small' });
    let dismissedCry = false;
    let cryWas = false;

    const hold = (on) => { session.talk(on); render(); };
    talk.addEventListener('pointerdown', (event) => { event.preventDefault(); try { talk.setPointerCapture(event.pointerId); } catch { /* a synthetic press */ } hold(true); });
    for (const end of ['pointerup', 'pointercancel', 'lostpointercapture']) talk.addEventListener(end, () => hold(false));
    talk.addEventListener('keydown', (event) => { if ((event.key === ' ' || event.key === 'Enter') && !event.repeat) { event.preventDefault(); hold(true); } });
    talk.addEventListener('keyup', (event) => { if (event.key === ' ' || event.key === 'Enter') hold(false); });
    talk.addEventListener('blur', () => hold(false));
    document.addEventListener('visibilitychange', () => { if (document.hidden) hold(false); });

    const card = h('article', { class: 'card camera', 'data-pin': session.pin },
      h('div', { class: 'bar' }, title, chip),
      trustLine, cryBanner, lostBanner, strangerLine,
      h('div', { class: 'video' }, video),
      h('div', { class: 'controls' }, talk, torch, mode, switcher, quality, hangUp));

    function render() {
      const name = session.displayName();
      title.textContent = name ? `${name}` : `PIN ${session.pin}`;
      chip.className = `chip ${session.status}`;
      chip.textContent = STATUS_TEXT[session.status]?.() ?? session.status;
      card.dataset.status = session.status;
      card.dataset.trust = session.trust;
      let line = '';
      if (session.trust === 'confirming' && session.code) line = t('Check that the baby station shows %1', session.code);
      else if (session.trust === 'introducing' && session.babyPeerId) line = t('Waiting for the baby station to allow this station…');
      else if (session.trust === 'refused') line = (REFUSAL_TEXT[session.refusal] ?? REFUSAL_TEXT.closed)();
      else if (session.trust === 'failed') line = REFUSAL_TEXT.proof();
      else if (session.trust === 'notVerified') line = t('Baby station not verified');
      else if (session.status === 'waitingPeer') line = t('PIN %1 - waiting for the baby station…', session.pin);
      trustLine.textContent = line;
      // The six digits both screens show, large enough to compare across the room.
      if (session.trust === 'confirming' && session.code) trustLine.append(h('span', { class: 'code', text: session.code }));
      trustLine.hidden = !line;
      card.dataset.code = session.code ?? '';
      if (session.cryAlert && !cryWas) dismissedCry = false;
      cryWas = session.cryAlert;
      cryBanner.hidden = !(session.cryAlert && session.status === 'connected' && alerts.cryAlertsEnabled() && !dismissedCry);
      lostBanner.hidden = !session.lost;
      lostBanner.querySelector('.lost-text').textContent = name ? t('Connection lost: %1', name) : t('Connection lost');
      if (session.strangerTryAt) {
        strangerLine.hidden = false;
        strangerLine.textContent = t('A station that is not paired tried to connect, %1', new Date(session.strangerTryAt).toLocaleTimeString());
      }
      talk.disabled = !session.microphone;
      talk.setAttribute('aria-pressed', String(session.talking));
      talk.querySelector('.label').textContent = session.talking ? t('Talking') : t('Hold to talk');
      talk.title = session.microphone ? t('Talk to the baby station while held') : t('No microphone');
      torch.setAttribute('aria-pressed', String(session.controls.torch));
      torch.querySelector('span:last-child').textContent = session.controls.torch ? t('Flashlight: on') : t('Flashlight: off');
      torch.disabled = session.status !== 'connected';
      mode.value = session.controls.displayMode;
      for (const control of [mode, switcher, quality]) control.disabled = session.status !== 'connected';
      switcher.title = session.controls.front ? t('Switch baby camera: front camera') : t('Switch baby camera: back camera');
      if (session.remoteStream && video.srcObject !== session.remoteStream) {
        video.srcObject = session.remoteStream;
        video.play().catch(() => {});
      }
    }
    session.addEventListener('change', render);
    render();
    return card;
  }
}

function ownName(storage) {
  return storage.getItem('crivana.name') || t('Browser');
}
