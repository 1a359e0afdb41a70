// How a parent hears of a cry or a lost link: a sound while the page is shown; a system
// notification (with vibration where allowed) while it is hidden. And the screen kept awake.

import { t } from './i18n.js';
import { h } from './ui.js';

export class Alerts {
  constructor(storage) {
    this.storage = storage;
    this.audio = null;
    this.alarm = null;
    this.silenced = false;
    this.lock = null;
    this.wantAwake = false;
    this.hint = null;
    document.addEventListener('visibilitychange', () => {
      if (!document.hidden && this.wantAwake) this.keepAwake(true);
    });
  }

  cryAlertsEnabled() {
    return this.storage.getItem('crivana.cryAlerts') !== 'false';
  }

  /** On a user's tap: sound and notifications may need one to be allowed. */
  prepare() {
    try {
      this.audio ??= new AudioContext();
      this.audio.resume?.();
    } catch { /* no sound */ }
    if (window.Notification && Notification.permission === 'default') Notification.requestPermission().catch(() => {});
  }

  tone(frequencies, length = 0.25) {
    if (!this.audio) return;
    let at = this.audio.currentTime;
    for (const frequency of frequencies) {
      const oscillator = this.audio.createOscillator();
      const gain = this.audio.createGain();
      oscillator.frequency.value = frequency;
      gain.gain.setValueAtTime(0.0001, at);
      gain.gain.exponentialRampToValueAtTime(0.4, at + 0.02);
      gain.gain.exponentialRampToValueAtTime(0.0001, at + length);
      oscillator.connect(gain).connect(this.audio.destination);
      oscillator.start(at);
      oscillator.stop(at + length);
      at += length;
    }
  }

  async notify(title, body, tag) {
    if (!window.Notification || Notification.permission !== 'granted') return;
    const options = { body, tag, renotify: true, requireInteraction: true, vibrate: [300, 150, 300, 150, 600], icon: '' };
    try {
      const registration = await navigator.serviceWorker?.getRegistration?.();
      if (registration) await registration.showNotification(title, options);
      else new Notification(title, options);
    } catch { /* the banner on the page stays */ }
  }

  cry(name) {
    if (!this.cryAlertsEnabled()) return;
    if (document.hidden) {
      this.notify(t('Possible cry - check on your baby'), name, 'cry');
      navigator.vibrate?.([300, 150, 300]);
    } else {
      this.tone([660, 880, 660, 880]);
    }
  }

  lost(name) {
    this.silenced = false;
    const text = name ? t('Connection lost: %1', name) : t('Connection lost');
    if (document.hidden) {
      this.notify(text, '', 'lost');
      navigator.vibrate?.([600, 200, 600, 200, 600]);
    }
    if (!this.alarm) {
      this.alarm = setInterval(() => { if (!this.silenced && !document.hidden) this.tone([440, 330], 0.35); }, 2000);
      this.tone([440, 330], 0.35);
    }
  }

  silence() {
    this.silenced = true;
  }

  update(sessions) {
    if (this.alarm && !sessions.some((s) => s.lost)) {
      clearInterval(this.alarm);
      this.alarm = null;
    }
  }

  /** The hint that shows where the screen cannot be kept on by the page itself. */
  wakeHint() {
    this.hint = h('p', { class: 'note', id: 'wake-hint', role: 'status', hidden: true, text: t('Keep this page open and the screen on') });
    return this.hint;
  }

  async keepAwake(on) {
    this.wantAwake = on;
    if (!on) {
      await this.lock?.release?.().catch(() => {});
      this.lock = null;
      if (this.hint) this.hint.hidden = true;
      return;
    }
    if (this.lock && !this.lock.released) return;
    try {
      if (!navigator.wakeLock) throw new Error('no wake lock');
      this.lock = await navigator.wakeLock.request('screen');
      this.lock.addEventListener('release', () => {
        if (this.wantAwake && this.hint && document.hidden === false) this.keepAwake(true);
      });
      if (this.hint) this.hint.hidden = true;
    } catch {
      if (this.hint) this.hint.hidden = false;
    }
  }
}
