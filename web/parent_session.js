// A parent's session with one baby station: signaling, its side of the pairing and proof, the
// connection and its supervision, cry alerts, controls and talk-back.

import { Signaling } from './signaling.js';
import { payloadText } from './message.js';
import {
  VERSION, cleanName, dtlsFingerprint, freshNonce, isPublicKey, pairingCode, proofData, sha256Base64, verify,
} from './trust.js';

const CONNECT_TIMEOUT_MS = 28000;
const DISCONNECT_DEBOUNCE_MS = 4000;
const FIRST_PAUSE_MS = 2000;
const LONGEST_PAUSE_MS = 20000;
const REJOIN_AFTER_MS = 30000;
export const LOST_AFTER_MS = 20000;

export class ParentSession extends EventTarget {
  constructor({ token, pin, cameraName, identity, babies, ownName, diary, microphone, quality = 'high', log = console.debug }) {
    super();
    Object.assign(this, { token, pin, cameraName, identity, babies, ownName, diary, microphone, quality, log });
    this.signaling = new Signaling(token, null, (line) => log(line));
    this.signaling.addListener((message) => this.onMessage(message));
    this.status = 'idle';
    this.trust = 'none';
    this.code = null;
    this.refusal = '';
    this.babyName = '';
    this.babyPeerId = null;
    this.nonces = [];
    this.secret = null;
    this.babyKey = null;
    this.babyNonce = null;
    this.admitted = false;
    this.held = null;
    this.provenFingerprint = null;
    this.pc = null;
    this.remoteStream = null;
    this.pendingIce = [];
    this.cryAlert = false;
    this.cryOnset = null;
    this.controls = { torch: false, displayMode: 'normal', front: false, torchAvailable: true };
    this.lost = false;
    this.talking = false;
    this.strangerTryAt = null;
    this.timers = new Set();
    this.disposed = false;
  }

  changed() {
    this.dispatchEvent(new Event('change'));
  }

  setStatus(status) {
    if (this.status === status) return;
    this.status = status;
    if (status !== 'connected') this.cryAlert = false;
    this.changed();
  }

  setTrust(state) {
    if (this.trust === state) return;
    this.trust = state;
    if (state === 'refused' || state === 'failed') {
      this.stopSupervision();
      this.setStatus('error');
    } else if (state === 'confirming') {
      this.stopWatch();
    } else if (state === 'verified' || state === 'notVerified') {
      this.startWatch();
    }
    this.changed();
  }

  later(ms, work) {
    const id = setTimeout(() => { this.timers.delete(id); if (!this.disposed) work(); }, ms);
    this.timers.add(id);
    return id;
  }

  cancel(id) {
    if (id) { clearTimeout(id); this.timers.delete(id); }
  }

  async start() {
    this.setStatus('waitingPeer');
    await this.signaling.connect();
    await this.signaling.joinRoom('parent', this.pin);
    this.diary?.add('connected', this.pin);
  }

  async send(type, payload, toPeerId = this.babyPeerId) {
    const message = { type, roomId: this.pin, fromRole: 'parent' };
    if (toPeerId) message.toPeerId = toPeerId;
    if (payload !== undefined) message.payload = payload;
    try {
      await this.signaling.send(message);
    } catch (error) {
      this.log(`Send ${type} failed: ${error.message}`);
    }
  }

  heard(message) {
    if (['ready', 'hangup', 'error', 'join', 'unknown', 'hello', 'reveal'].includes(message.type)) return true;
    return message.fromPeerId === this.babyPeerId && message.fromRole === 'baby'
      && ((this.trust !== 'failed' && this.trust !== 'refused') || message.type === 'pairing');
  }

  onMessage(message) {
    if (this.disposed) return;
    if (message.roomId && message.roomId !== this.pin) return;
    if (message.fromPeerId === this.signaling.peerId) return;
    if (!this.heard(message)) return;
    this.dispatch(message).catch((error) => this.log(`Signal handling failed: ${error.message} in the handler of "${message.type}"`));
  }

  async dispatch(message) {
    const from = message.fromPeerId;
    switch (message.type) {
      case 'ready': {
        if (message.fromRole !== 'baby') return;
        const named = payloadText(message, 'babyPeerId');
        if (named && from && named !== from) return;
        this.babyPeerId = named ?? from ?? null;
        if (this.pc && this.everConnected) {
          this.closePeer();
          this.setStatus('negotiating');
          this.expectConnection();
        }
        if (this.babyPeerId) await this.announced();
        await this.send('videoQuality', { quality: this.quality });
        return;
      }
      case 'hello':
        if (from === this.babyPeerId && message.fromRole === 'baby') await this.babyHello(message);
        return;
      case 'pairing':
        await this.pairing(message);
        return;
      case 'proof':
        await this.proof(message);
        return;
      case 'pairingTry': {
        const at = Number(message.payload?.at);
        this.strangerTryAt = Number.isFinite(at) ? at : Date.now();
        this.changed();
        return;
      }
      case 'offer': {
        const verdict = await this.judgeOffer(message);
        if (verdict === 'apply') await this.handleOffer(message);
        return;
      }
      case 'answer':
        await this.handleAnswer(message);
        return;
      case 'ice':
        await this.remoteIce(message);
        return;
      case 'cryAlert': {
        if (message.fromRole !== 'baby' || from !== this.babyPeerId) return;
        const cry = message.payload?.active === true;
        if (cry && this.status !== 'connected') return;
        const onset = Number.isInteger(message.payload?.onset) ? message.payload.onset : null;
        // A repeat is no new cry; an alert with another onset is, even when the release between the
        // two never came.
        const newOnset = cry && onset !== null && this.cryOnset !== null && onset !== this.cryOnset;
        if (message.followedInDelivery) {
          // Heard only once it was over: noted in the diary, no alarm raised and dropped at once.
          if (!cry || (!newOnset && (this.cryAlert || (onset !== null && this.cryOnset === onset)))) return;
          this.cryOnset = onset;
          this.diary?.add('cryStart', this.pin, this.displayName());
          return;
        }
        if (cry === this.cryAlert && !newOnset) return;
        if (cry) this.cryOnset = onset;
        this.cryAlert = cry;
        if (cry) {
          this.diary?.add('cryStart', this.pin, this.displayName());
          this.dispatchEvent(new Event('cry'));
        }
        this.changed();
        return;
      }
      case 'torch':
        this.controls.torch = message.payload?.active === true;
        if (message.payload?.available === false) this.controls.torchAvailable = false;
        this.changed();
        return;
      case 'displayMode': {
        const mode = payloadText(message, 'mode');
        this.controls.displayMode = ['normal', 'black', 'nightLight'].includes(mode) ? mode : 'normal';
        this.changed();
        return;
      }
      case 'switchCamera':
        if (typeof message.payload?.front === 'boolean') this.controls.front = message.payload.front;
        this.changed();
        return;
      case 'recording':
      case 'recordingParentLocal':
        this.recording = message.payload ?? null;
        this.changed();
        return;
      case 'hangup':
        // The baby station left: a parent waits for it, and its watch raises the alarm when it
        // does not come back in time (a phone by the cot whose page was closed).
        if (from && from === this.babyPeerId) {
          this.closePeer();
          this.setStatus('waitingPeer');
        }
        return;
      case 'error':
        this.setStatus('error');
        return;
      default:
    }
  }

  displayName() {
    return this.cameraName || this.babyName || '';
  }

  // ---- Trust -------------------------------------------------------------------------------

  async announced() {
    this.nonces.unshift(freshNonce());
    this.nonces.length = Math.min(this.nonces.length, 2);
    this.secret = freshNonce();
    this.babyKey = null;
    this.babyNonce = null;
    this.code = null;
    this.admitted = false;
    this.held = null;
    this.provenFingerprint = null;
    this.refusal = '';
    if (this.trust !== 'verified' && this.trust !== 'notVerified') this.setTrust('introducing');
    // The secret behind the code is only committed to now and shown once the baby station gave its
    // nonce: nobody between the two can pick a nonce that makes the codes agree.
    await this.send('hello', {
      v: VERSION, key: this.identity.publicKey, name: this.ownName, nonce: this.nonces[0], commit: await sha256Base64(this.secret),
    });
  }

  async babyHello(message) {
    if (this.code) return;
    const key = payloadText(message, 'key');
    const nonce = payloadText(message, 'nonce');
    if (!key || !(await isPublicKey(key)) || !nonce) return this.fail('its introduction has no usable key');
    if (this.babyKey && this.babyKey !== key) return this.fail('its introduction carries another key than its offer');
    const remembered = this.babies.byPin(this.pin);
    if (remembered && remembered.key !== key) return this.fail('another key holds the room of the baby station this station knows');
    this.babyKey = key;
    this.babyNonce = nonce;
    this.babyName = cleanName(payloadText(message, 'name') ?? '');
    this.code = await pairingCode(key, this.identity.publicKey, nonce, this.secret);
    await this.send('reveal', { secret: this.secret });
    this.setTrust('confirming');
    return undefined;
  }

  async pairing(message) {
    const state = payloadText(message, 'state') ?? '';
    if (state === 'refused') {
      this.refusal = payloadText(message, 'reason') ?? 'closed';
      this.held = null;
      this.log(`Pairing: the baby station refused this station (${this.refusal})`);
      this.setTrust('refused');
    } else if (state === 'admitted') {
      this.admitted = true;
      const held = this.held;
      const sig = held?.payload?.auth?.sig;
      if (held && typeof sig === 'string' && (await this.judge(held, sig)) === 'apply') {
        this.held = null;
        await this.handleOffer(held);
      }
    } else if (state === 'waiting') {
      this.changed();
    }
  }

  async judgeOffer(message) {
    const remembered = this.babies.byPin(this.pin);
    const auth = message.payload?.auth;
    if (!auth || typeof auth !== 'object' || Array.isArray(auth)) {
      if (remembered) {
        this.fail('it offers without proving the key this station knows');
        return 'refuse';
      }
      this.setTrust('notVerified');
      return 'apply';
    }
    const key = typeof auth.key === 'string' ? auth.key : null;
    const nonce = typeof auth.nonce === 'string' ? auth.nonce : null;
    if (!key || !(await isPublicKey(key)) || !nonce) {
      this.fail('its offer has no usable key');
      return 'refuse';
    }
    if ((remembered && remembered.key !== key) || (this.babyKey && this.babyKey !== key)) {
      this.fail('its offer carries another key');
      return 'refuse';
    }
    this.babyKey = key;
    this.babyNonce = nonce;
    if (typeof auth.name === 'string') this.babyName = cleanName(auth.name);
    return this.judge(message, typeof auth.sig === 'string' ? auth.sig : null);
  }

  async proof(message) {
    if (!this.held) return;
    const sig = payloadText(message, 'sig');
    const held = structuredClone(this.held);
    if (sig && held.payload) held.payload.auth = { ...(held.payload.auth ?? {}), sig };
    this.held = held;
    if ((await this.judge(held, sig)) === 'apply') {
      this.held = null;
      await this.handleOffer(held);
    }
  }

  async judge(offer, sig) {
    if (!sig) {
      this.held = offer;
      return 'hold';
    }
    const fingerprint = dtlsFingerprint(payloadText(offer, 'sdp') ?? '');
    let proven = false;
    for (const nonce of this.nonces) {
      proven = proven || (!!fingerprint && await verify(this.babyKey, proofData('baby', nonce, fingerprint), sig));
    }
    if (!proven) {
      this.fail('its proof does not hold');
      return 'refuse';
    }
    this.provenFingerprint = fingerprint;
    const remembered = this.babies.byPin(this.pin);
    if (remembered && remembered.key === this.babyKey) {
      this.babies.seen(this.babyKey);
    } else if (this.admitted && this.code) {
      this.babies.remember({ key: this.babyKey, name: this.cameraName || this.babyName, pin: this.pin });
    } else {
      this.held = offer;
      return 'hold';
    }
    this.setTrust('verified');
    return 'apply';
  }

  fail(why) {
    this.log(`Could not verify the baby station: ${why}`);
    this.held = null;
    this.closePeer();
    this.setTrust('failed');
  }

  async answerAuth(sdp) {
    if (!this.babyNonce) return null;
    const fingerprint = dtlsFingerprint(sdp) ?? '';
    return { v: VERSION, sig: await this.identity.sign(proofData('parent', this.babyNonce, fingerprint)) };
  }

  // ---- Connection --------------------------------------------------------------------------

  makePeer() {
    const pc = new RTCPeerConnection({ iceServers: [], iceTransportPolicy: 'all', iceCandidatePoolSize: 4 });
    this.remoteStream = new MediaStream();
    pc.ontrack = (event) => {
      this.remoteStream.addTrack(event.track);
      this.changed();
    };
    pc.onicecandidate = (event) => {
      if (!event.candidate || !event.candidate.candidate) return;
      const payload = {
        candidate: event.candidate.candidate,
        sdpMid: event.candidate.sdpMid ?? null,
        sdpMLineIndex: event.candidate.sdpMLineIndex ?? null,
      };
      // The baby station hears this station's candidates only once its proof on the answer held.
      if (this.iceHeld) this.iceHeld.push(payload);
      else this.send('ice', payload);
    };
    pc.oniceconnectionstatechange = () => this.onIceState(pc);
    this.pc = pc;
    this.everConnected = false;
    return pc;
  }

  async handleOffer(message) {
    if (!message.payload) throw new Error('an offer without payload');
    const sdp = payloadText(message, 'sdp');
    if (this.provenFingerprint && this.pc && dtlsFingerprint(sdp) !== this.provenFingerprint) {
      this.log('Signal ignored: an offer with another certificate than the proven one');
      return;
    }
    const fresh = !this.pc;
    const pc = this.pc ?? this.makePeer();
    if (fresh) {
      this.setStatus(this.status === 'connected' ? 'connected' : 'negotiating');
      this.expectConnection();
    }
    this.lastOfferAt = Date.now();
    await pc.setRemoteDescription({ type: message.payload.type ?? 'offer', sdp });
    if (fresh && this.microphone) {
      // Attached muted: talking is only switching the track on, never a new negotiation.
      for (const track of this.microphone.getAudioTracks()) {
        track.enabled = this.talking;
        pc.addTrack(track, this.microphone);
      }
    }
    await this.flushIce();
    this.iceHeld = [];
    const answer = await pc.createAnswer();
    await pc.setLocalDescription(answer);
    const payload = { sdp: pc.localDescription.sdp, type: pc.localDescription.type };
    const auth = await this.answerAuth(payload.sdp);
    if (auth) payload.auth = auth;
    await this.send('answer', payload);
    const held = this.iceHeld ?? [];
    this.iceHeld = null;
    for (const candidate of held) await this.send('ice', candidate);
  }

  async handleAnswer(message) {
    if (!this.pc || !message.payload || this.pc.signalingState !== 'have-local-offer') return;
    await this.pc.setRemoteDescription({ type: 'answer', sdp: payloadText(message, 'sdp') });
    await this.flushIce();
  }

  async remoteIce(message) {
    const payload = message.payload;
    if (!payload || typeof payload.candidate !== 'string' || !payload.candidate) return;
    const index = payload.sdpMLineIndex;
    if (index !== undefined && index !== null && !Number.isInteger(index)) throw new Error('sdpMLineIndex is not an integer');
    const candidate = { candidate: payload.candidate, sdpMid: payload.sdpMid ?? null, sdpMLineIndex: index ?? null };
    if (!this.pc || !this.pc.remoteDescription) {
      this.pendingIce.push(candidate);
      return;
    }
    await this.pc.addIceCandidate(candidate).catch((error) => this.log(`ICE candidate refused: ${error.message}`));
  }

  async flushIce() {
    const pending = this.pendingIce.splice(0);
    for (const candidate of pending) {
      await this.pc.addIceCandidate(candidate).catch((error) => this.log(`ICE candidate refused: ${error.message}`));
    }
  }

  closePeer() {
    if (this.pc) {
      this.pc.ontrack = null;
      this.pc.onicecandidate = null;
      this.pc.oniceconnectionstatechange = null;
      this.pc.close();
    }
    this.pc = null;
    this.pendingIce = [];
    this.cancel(this.connectTimer);
    this.cancel(this.debounceTimer);
    this.changed();
  }

  // ---- Supervision -------------------------------------------------------------------------

  expectConnection() {
    this.cancel(this.connectTimer);
    this.connectTimer = this.later(CONNECT_TIMEOUT_MS, () => {
      if (this.status !== 'connected') this.linkLost('no connection within 28 s');
    });
  }

  onIceState(pc) {
    if (pc !== this.pc) return;
    const state = pc.iceConnectionState;
    this.log(`ICE[${this.babyPeerId}]: ${state}`);
    if (state === 'connected' || state === 'completed') {
      this.cancel(this.connectTimer);
      this.cancel(this.debounceTimer);
      this.cancel(this.reconnectTimer);
      this.pause = FIRST_PAUSE_MS;
      this.linkLostAt = null;
      this.everConnected = true;
      this.lastLinkAt = Date.now();
      // An alert belongs to the link it came on; a link made anew starts clear.
      if (this.status !== 'connected') this.cryAlert = false;
      this.setStatus('connected');
    } else if (state === 'disconnected') {
      this.cancel(this.debounceTimer);
      this.debounceTimer = this.later(DISCONNECT_DEBOUNCE_MS, () => {
        if (this.pc === pc && pc.iceConnectionState !== 'connected' && pc.iceConnectionState !== 'completed') this.linkLost('disconnected');
      });
    } else if (state === 'failed') {
      this.linkLost('failed');
    }
  }

  linkLost(why) {
    this.log(`Link lost (${why})`);
    this.linkLostAt ??= Date.now();
    this.setStatus('reconnecting');
    this.armReconnect();
  }

  armReconnect() {
    if (this.reconnectTimer || this.disposed) return;
    this.pause = this.pause ?? FIRST_PAUSE_MS;
    this.log(`Reconnection armed: ${this.pause} ms`);
    this.reconnectTimer = this.later(this.pause, async () => {
      this.reconnectTimer = null;
      if (this.status === 'connected' || this.trust === 'refused' || this.trust === 'failed') return;
      this.pause = Math.min(this.pause * 2, LONGEST_PAUSE_MS);
      const now = Date.now();
      // The baby station repairs a link it had with restarts on the same connection; a new one only
      // when those stop coming.
      const since = Math.max(this.linkLostAt ?? 0, this.lastOfferAt ?? 0);
      if (!this.everConnected || now - since >= REJOIN_AFTER_MS) {
        try {
          await this.signaling.joinRoom('parent', this.pin);
        } catch (error) {
          this.log(`Reconnect failed: ${error.message}`);
        }
      }
      this.armReconnect();
    });
  }

  stopSupervision() {
    this.cancel(this.connectTimer);
    this.cancel(this.debounceTimer);
    this.cancel(this.reconnectTimer);
    this.reconnectTimer = null;
    this.stopWatch();
  }

  // Lost: no connection, or no picture and no sound, for LOST_AFTER_MS (a frozen picture on a link
  // that still says "connected" too).
  startWatch() {
    if (this.watchTimer) return;
    this.lastMediaAt = Date.now();
    this.mediaSeen = -1;
    this.watchTimer = setInterval(() => this.look(), 1000);
  }

  stopWatch() {
    if (this.watchTimer) clearInterval(this.watchTimer);
    this.watchTimer = null;
    if (this.lost) {
      this.lost = false;
      this.changed();
    }
  }

  async look() {
    let received = 0;
    if (this.pc) {
      try {
        const stats = await this.pc.getStats();
        stats.forEach((report) => {
          if (report.type === 'inbound-rtp') received += (report.framesDecoded ?? 0) + (report.packetsReceived ?? 0);
        });
      } catch { /* nothing counted */ }
    }
    const now = Date.now();
    if (received !== this.mediaSeen) {
      this.mediaSeen = received;
      if (this.status === 'connected') this.lastMediaAt = now;
    }
    const lost = now - this.lastMediaAt >= LOST_AFTER_MS;
    if (lost !== this.lost) {
      this.lost = lost;
      this.diary?.add(lost ? 'connectionLost' : 'connectionRestored', this.pin, this.displayName());
      this.dispatchEvent(new Event(lost ? 'lost' : 'restored'));
      this.changed();
    }
  }

  // ---- Controls and talk-back -------------------------------------------------------------

  async setTorch(on) {
    this.controls.torch = on;
    this.changed();
    await this.send('torch', { active: on });
  }

  async setDisplayMode(mode) {
    this.controls.displayMode = mode;
    this.changed();
    await this.send('displayMode', { mode });
  }

  async switchCamera() {
    await this.send('switchCamera');
  }

  async setQuality(quality) {
    this.quality = quality;
    await this.send('videoQuality', { quality });
  }

  talk(on) {
    this.talking = on && !!this.microphone;
    for (const track of this.microphone?.getAudioTracks() ?? []) track.enabled = this.talking;
    this.changed();
  }

  dismissCry() {
    this.cryAlert = false;
    this.changed();
  }

  async hangUp() {
    this.disposed = true;
    for (const id of this.timers) clearTimeout(id);
    this.stopWatch();
    this.closePeer();
    await this.signaling.disconnect();
    this.diary?.add('disconnected', this.pin);
  }
}
