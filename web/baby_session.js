// The baby station in a browser: its room (the PIN, kept across reloads), camera and microphone,
// one connection per admitted parent, its side of pairing and proof, the cry rule and the controls.

import { Signaling, randomText } from './signaling.js';
import { payloadText } from './message.js';
import {
  VERSION, cleanName, dtlsFingerprint, freshNonce, isPublicKey, pairingCode, proofData, sha256Base64, verify,
} from './trust.js';
import { LevelMeter, Vad, THRESHOLD } from './vad.js';

const HELLO_WAIT_MS = 3000;
export const WINDOW_MS = 180000;
const TRIES_BEFORE_CLOSING = 20;
const TORCH_AT_MOST_MS = 60000;
const RESTART_EVERY_MS = 1000;
const ANSWER_LATE_MS = 4000;
const CONNECT_TIMEOUT_MS = 28000;
const DISCONNECT_DEBOUNCE_MS = 4000;
// A parent talks while its voice is heard (a silent track is there all the time), and a moment after.
const TALK_LEVEL = 0.02;
const TALK_HOLD_MS = 1500;
const QUALITY = {
  low: { width: 640, maxBitrate: 350000, maxFramerate: 15 },
  medium: { width: 960, maxBitrate: 900000, maxFramerate: 20 },
  high: { width: 1280, maxBitrate: 2200000, maxFramerate: 24 },
};
const CANNOT_RECORD = 'Unsupported operation: Local recording is only supported on Android/iOS';

function quality(name) {
  return QUALITY[name] ? name : 'high';
}

export class BabySession extends EventTarget {
  constructor({ token, identity, parents, diary, storage, ownName, autoApprove = false, log = console.debug }) {
    super();
    Object.assign(this, { token, identity, parents, diary, storage, ownName, autoApprove, log });
    this.pin = storage.getItem('crivana.babyPin');
    if (!/^[0-9]{6}$/.test(this.pin ?? '')) {
      this.pin = randomText(6, '0123456789');
      storage.setItem('crivana.babyPin', this.pin);
    }
    let membership = null;
    try { membership = JSON.parse(storage.getItem('crivana.babyMembership') ?? 'null'); } catch { /* a new one */ }
    this.signaling = new Signaling(token, membership?.peerId && membership?.peerKey ? membership : null, log);
    this.keepMembership();
    this.signaling.onRenewed = () => this.keepMembership();
    this.signaling.addListener((message) => this.onMessage(message));
    this.peers = new Map();
    this.controlSlots = new Map();
    this.cameraAsked = new Map();
    this.downSince = new Map();
    this.trusted = new Map();
    this.requests = [];
    this.windowOpen = false;
    this.windowClosesAt = 0;
    this.tries = 0;
    this.refusedTries = 0;
    this.cryAlert = false;
    this.level = 0;
    this.torch = false;
    this.displayMode = 'normal';
    this.front = false;
    this.ownQuality = 'high';
    this.recordingOwner = null;
    this.talkStream = new MediaStream();
    this.parentTalking = false;
    this.vad = new Vad((alert) => this.onVad(alert));
    this.disposed = false;
  }

  keepMembership() {
    this.storage.setItem('crivana.babyMembership', JSON.stringify({ peerId: this.signaling.peerId, peerKey: this.signaling.peerKey }));
  }

  changed() {
    this.dispatchEvent(new Event('change'));
  }

  linkUp() {
    return [...this.peers.values()].some((p) => p.connected);
  }

  get status() {
    if (this.linkUp()) return 'connected';
    if ([...this.peers.values()].some((p) => p.everConnected)) return 'reconnecting';
    return this.joined ? 'waitingPeer' : 'idle';
  }

  // ---- Start and stop ---------------------------------------------------------------------

  async openCamera() {
    const front = this.front;
    const constraints = {
      // No gain control or noise suppression: the cry rule reads the level as the room has it.
      audio: { echoCancellation: true, noiseSuppression: false, autoGainControl: false },
      video: { facingMode: front ? 'user' : 'environment', width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 24, max: 24 } },
    };
    return navigator.mediaDevices.getUserMedia(constraints);
  }

  async start() {
    this.stream = await this.openCamera();
    this.meter = new LevelMeter(this.stream);
    this.levelTimer = setInterval(() => this.tick(), 250);
    this.openWindow();
    await this.signaling.connect();
    await this.signaling.joinRoom('baby', this.pin);
    this.joined = true;
    this.changed();
  }

  async stop() {
    this.disposed = true;
    clearInterval(this.levelTimer);
    clearTimeout(this.windowTimer);
    for (const peerId of [...this.peers.keys()]) this.disposePeer(peerId);
    for (const parent of this.trusted.values()) clearTimeout(parent.helloTimer);
    await this.signaling.disconnect();
    this.meter?.close();
    for (const track of this.stream?.getTracks() ?? []) track.stop();
  }

  // ---- The pairing window -----------------------------------------------------------------

  openWindow() {
    this.windowOpen = true;
    this.tries = 0;
    this.windowClosesAt = Date.now() + WINDOW_MS;
    clearTimeout(this.windowTimer);
    this.windowTimer = setTimeout(() => this.closeWindow(), WINDOW_MS);
    this.changed();
  }

  closeWindow() {
    this.windowOpen = false;
    clearTimeout(this.windowTimer);
    this.changed();
  }

  failedTry() {
    if (this.windowOpen && ++this.tries >= TRIES_BEFORE_CLOSING) this.closeWindow();
  }

  // ---- Messages ---------------------------------------------------------------------------

  async send(type, payload, toPeerId) {
    const message = { type, roomId: this.pin, fromRole: 'baby' };
    if (toPeerId) message.toPeerId = toPeerId;
    if (payload !== undefined) message.payload = payload;
    try {
      await this.signaling.send(message);
    } catch (error) {
      this.log(`Send ${type} failed: ${error.message}`);
    }
  }

  admitted(peerId) {
    const parent = this.trusted.get(peerId);
    // A public key is no secret: one that is claimed counts only once its proof on the answer held.
    return !!parent && parent.stage === 'admitted' && (!parent.key || !!parent.answerFingerprint);
  }

  heard(message) {
    if (['ready', 'hangup', 'error', 'join', 'unknown', 'hello', 'reveal', 'answer'].includes(message.type)) return true;
    return !!message.fromPeerId && this.admitted(message.fromPeerId);
  }

  onMessage(message) {
    if (this.disposed) return;
    if (message.roomId && message.roomId !== this.pin) return;
    if (message.fromPeerId === this.signaling.peerId) return;
    if (!this.heard(message)) {
      this.log(`Signal ignored: "${message.type}" from ${message.fromPeerId ?? 'nobody'}, a parent this station has not admitted`);
      return;
    }
    this.dispatch(message).catch((error) => this.log(`Signal handling failed: ${error.message} in the handler of "${message.type}"`));
  }

  async dispatch(message) {
    const from = message.fromPeerId;
    switch (message.type) {
      case 'ready': {
        const named = payloadText(message, 'parentPeerId');
        if (named && from && named !== from) return;
        const peerId = named ?? from;
        if (!peerId) return;
        if (this.peers.get(peerId)?.everConnected) this.disposePeer(peerId);
        if (!this.announced(peerId)) return;
        await this.offer(peerId);
        await this.broadcastRecording(peerId);
        return;
      }
      case 'hello': return this.hello(message);
      case 'reveal': return this.reveal(message);
      case 'answer': return this.handleAnswer(message);
      case 'offer': return this.handleParentOffer(message);
      case 'ice': return this.remoteIce(message);
      case 'videoQuality': {
        const asked = quality(payloadText(message, 'quality'));
        return this.control(from, 'videoQuality', async () => {
          const peer = this.peers.get(from);
          if (!peer) return;
          peer.quality = asked;
          await this.applyQuality(peer);
        });
      }
      case 'torch': {
        const on = message.payload?.active === true;
        return this.control(from, 'torch', () => this.setTorch(on));
      }
      case 'displayMode': {
        const mode = payloadText(message, 'mode');
        return this.control(from, 'displayMode', () => this.setDisplayMode(['normal', 'black', 'nightLight'].includes(mode) ? mode : 'normal'));
      }
      case 'switchCamera': {
        // A switch is no value: what counts is whether the requests waiting are odd in number.
        const key = `${from}/camera`;
        this.cameraAsked.set(key, !this.cameraAsked.get(key));
        return this.control(from, 'camera', async () => {
          if (this.cameraAsked.get(key)) {
            this.cameraAsked.set(key, false);
            await this.switchCamera();
          } else {
            await this.send('switchCamera', { front: this.front });
          }
        });
      }
      case 'recording':
      case 'recordingParentLocal':
        if (message.fromRole === 'parent') await this.recordingRequest(message);
        return;
      case 'hangup':
        if (from) {
          this.left(from);
          this.disposePeer(from);
          this.changed();
        }
        return;
      default:
    }
  }

  /** One control request of a parent at a time for each kind; of those that wait, only the newest
   * is carried out: a parent that floods cannot make the station work for each one. */
  async control(peerId, kind, apply) {
    const key = `${peerId}/${kind}`;
    const slot = this.controlSlots.get(key);
    if (slot) {
      slot.next = apply;
      return;
    }
    const running = { next: null };
    this.controlSlots.set(key, running);
    try {
      for (let work = apply; work; work = running.next, running.next = null) await work();
    } finally {
      this.controlSlots.delete(key);
    }
  }

  // ---- Trust ------------------------------------------------------------------------------

  entry(peerId) {
    if (!this.trusted.has(peerId)) this.trusted.set(peerId, { stage: 'announced', nonce: freshNonce(), verified: false, offered: false, proofSent: false, up: false });
    return this.trusted.get(peerId);
  }

  announced(peerId) {
    const before = this.trusted.get(peerId);
    const admittedBare = before?.stage === 'admitted' && !before.key;
    const wasUp = before?.up ?? false;
    if (before) clearTimeout(before.helloTimer);
    this.trusted.delete(peerId);
    const parent = this.entry(peerId);
    parent.up = wasUp;
    if ((this.windowOpen && this.autoApprove) || admittedBare) {
      parent.stage = 'admitted';
      return true;
    }
    parent.helloTimer = setTimeout(() => this.noHello(peerId), HELLO_WAIT_MS);
    return false;
  }

  noHello(peerId) {
    const parent = this.trusted.get(peerId);
    if (!parent || parent.stage !== 'announced') return;
    if (this.windowOpen) this.ask(peerId);
    else this.refuse(peerId, 'closed');
  }

  async hello(message) {
    const peerId = message.fromPeerId;
    if (!peerId) return;
    const known = this.trusted.has(peerId);
    const parent = this.entry(peerId);
    if (known && (parent.stage === 'refused' || parent.key)) return;
    clearTimeout(parent.helloTimer);
    const key = payloadText(message, 'key');
    const nonce = payloadText(message, 'nonce');
    // Claimed at once, checked after: a second introduction meanwhile is not taken.
    parent.key = key ?? '';
    if (!key || !nonce || !(await isPublicKey(key))) {
      this.log(`Pairing: an introduction from ${peerId} without a usable key`);
      parent.key = null;
      this.refuse(peerId, 'proof');
      return;
    }
    parent.theirNonce = nonce;
    parent.commit = payloadText(message, 'commit') ?? null;
    parent.name = cleanName(payloadText(message, 'name') ?? '');
    const remembered = this.parents.byKey(key);
    if (remembered) {
      parent.verified = true;
      if (!parent.name) parent.name = remembered.name;
      this.admit(peerId, false);
      return;
    }
    if (!this.windowOpen) {
      this.refuse(peerId, 'closed');
      return;
    }
    parent.stage = 'confirming';
    await this.send('hello', { v: VERSION, key: this.identity.publicKey, name: this.ownName, nonce: parent.nonce }, peerId);
  }

  async reveal(message) {
    const peerId = message.fromPeerId;
    const parent = this.trusted.get(peerId);
    if (!parent || parent.stage !== 'confirming') return;
    const secret = payloadText(message, 'secret');
    if (!secret || !parent.commit || (await sha256Base64(secret)) !== parent.commit) {
      this.log(`Pairing: the secret of ${peerId} is not the one it committed to`);
      this.refuse(peerId, 'proof');
      return;
    }
    parent.code = await pairingCode(this.identity.publicKey, parent.key, parent.nonce, secret);
    if (!this.windowOpen) {
      this.refuse(peerId, 'closed');
      return;
    }
    if (this.autoApprove) {
      this.admit(peerId, true);
      return;
    }
    this.ask(peerId);
  }

  ask(peerId) {
    const parent = this.trusted.get(peerId);
    parent.stage = 'asking';
    this.requests = this.requests.filter((r) => r.peerId !== peerId);
    this.requests.push({ peerId, name: parent.name ?? '', code: parent.code ?? null });
    if (parent.key) this.send('pairing', { state: 'waiting' }, peerId);
    this.changed();
  }

  decide(peerId, allow) {
    const parent = this.trusted.get(peerId);
    if (!parent || parent.stage !== 'asking') return;
    this.requests = this.requests.filter((r) => r.peerId !== peerId);
    if (allow) this.admit(peerId, !!parent.key);
    else this.refuse(peerId, 'denied');
    this.changed();
  }

  admit(peerId, remember) {
    const parent = this.trusted.get(peerId);
    parent.stage = 'admitted';
    if (parent.key) {
      if (remember) this.parents.remember({ key: parent.key, name: parent.name ?? '' });
      else this.parents.seen(parent.key);
      parent.verified = true;
      this.send('pairing', { state: 'admitted' }, peerId);
    }
    this.lastAdmitted = { name: parent.name ?? '', verified: parent.verified, code: remember ? parent.code : null };
    this.log(`Pairing[admitted]: ${parent.name || 'a station without a name'}`);
    if (parent.offered) this.sendProof(peerId);
    else this.offer(peerId).then(() => this.broadcastRecording(peerId));
    this.changed();
  }

  refuse(peerId, reason) {
    const parent = this.trusted.get(peerId);
    if (!parent || parent.stage === 'refused') return;
    const wasUp = parent.up;
    parent.stage = 'refused';
    clearTimeout(parent.helloTimer);
    parent.up = false;
    this.requests = this.requests.filter((r) => r.peerId !== peerId);
    this.send('pairing', { state: 'refused', reason }, peerId);
    this.disposePeer(peerId);
    this.log(`Pairing: refused ${peerId} (${reason})`);
    if (wasUp) this.diary?.add('watchEnd', this.pin, parent.name);
    if (reason !== 'removed') {
      this.failedTry();
      this.refusedTries += 1;
      this.lastRefusedAt = Date.now();
      this.diary?.add('strangerTry', this.pin, parent.name);
      this.send('pairingTry', { at: Date.now() });
    }
    this.changed();
  }

  async offerAuth(peerId, sdp) {
    const parent = this.entry(peerId);
    parent.offered = true;
    parent.offerFingerprint = dtlsFingerprint(sdp) ?? '';
    const auth = { v: VERSION, key: this.identity.publicKey, name: this.ownName, nonce: parent.nonce };
    if (parent.stage === 'admitted' && parent.theirNonce) {
      auth.sig = await this.identity.sign(proofData('baby', parent.theirNonce, parent.offerFingerprint));
      parent.proofSent = true;
    }
    return auth;
  }

  async sendProof(peerId) {
    const parent = this.trusted.get(peerId);
    if (!parent?.theirNonce || parent.proofSent) return;
    parent.proofSent = true;
    await this.send('proof', { sig: await this.identity.sign(proofData('baby', parent.theirNonce, parent.offerFingerprint)) }, peerId);
  }

  async checkAnswer(message) {
    const peerId = message.fromPeerId ?? '';
    const parent = this.trusted.get(peerId);
    if (!parent || parent.stage !== 'admitted') return false;
    if (!parent.key) return true;
    const sig = message.payload?.auth?.sig;
    const fingerprint = dtlsFingerprint(payloadText(message, 'sdp') ?? '');
    if (typeof sig !== 'string' || !fingerprint
      || !(await verify(parent.key, proofData('parent', parent.nonce, fingerprint), sig))) {
      this.refuse(peerId, 'proof');
      return false;
    }
    parent.answerFingerprint = fingerprint;
    return true;
  }

  linked(peerId, up) {
    const parent = this.trusted.get(peerId);
    if (!parent || parent.stage !== 'admitted' || parent.up === up) return;
    parent.up = up;
    this.diary?.add(up ? 'watchStart' : 'watchEnd', this.pin, parent.name);
    this.changed();
  }

  left(peerId) {
    const parent = this.trusted.get(peerId);
    if (!parent) return;
    if (parent.up && parent.stage === 'admitted') this.diary?.add('watchEnd', this.pin, parent.name);
    clearTimeout(parent.helloTimer);
    this.trusted.delete(peerId);
    this.requests = this.requests.filter((r) => r.peerId !== peerId);
  }

  watchers() {
    return [...this.trusted.values()].filter((p) => p.stage === 'admitted' && p.up).map((p) => ({ name: p.name ?? '', verified: p.verified }));
  }

  forgetParent(key) {
    this.parents.forget(key);
    for (const [peerId, parent] of this.trusted) if (parent.key === key) this.refuse(peerId, 'removed');
  }

  // ---- Connections ------------------------------------------------------------------------

  makePeer(peerId) {
    const pc = new RTCPeerConnection({ iceServers: [], iceTransportPolicy: 'all', iceCandidatePoolSize: 4 });
    const peer = { peerId, pc, quality: null, connected: false, everConnected: false, pendingIce: [], offerOut: false };
    for (const track of this.stream.getTracks()) peer[track.kind] = pc.addTrack(track, this.stream);
    pc.onicecandidate = (event) => {
      if (!event.candidate?.candidate) return;
      const payload = { candidate: event.candidate.candidate, sdpMid: event.candidate.sdpMid ?? null, sdpMLineIndex: event.candidate.sdpMLineIndex ?? null };
      // Candidates follow their description, never run ahead of it.
      if (peer.iceHeld) peer.iceHeld.push(payload);
      else this.send('ice', payload, peerId);
    };
    pc.ontrack = (event) => {
      // A parent's voice: played as it comes.
      if (event.track.kind === 'audio') {
        this.talkStream.addTrack(event.track);
        this.changed();
      }
    };
    pc.oniceconnectionstatechange = () => this.onIceState(peer);
    this.peers.set(peerId, peer);
    peer.connectTimer = setTimeout(() => { if (!peer.connected && this.peers.get(peerId) === peer) this.restart(peer); }, CONNECT_TIMEOUT_MS);
    return peer;
  }

  async offer(peerId, iceRestart = false) {
    if (this.disposed || !this.stream) return;
    const peer = this.peers.get(peerId) ?? this.makePeer(peerId);
    peer.iceHeld ??= [];
    const description = await peer.pc.createOffer({ iceRestart });
    await peer.pc.setLocalDescription(description);
    const payload = { sdp: peer.pc.localDescription.sdp, type: 'offer', auth: await this.offerAuth(peerId, peer.pc.localDescription.sdp) };
    peer.offerOut = true;
    peer.offerSentAt = Date.now();
    await this.send('offer', payload, peerId);
    const held = peer.iceHeld ?? [];
    peer.iceHeld = null;
    for (const candidate of held) await this.send('ice', candidate, peerId);
    await this.applyQuality(peer);
  }

  async handleAnswer(message) {
    const peer = this.peers.get(message.fromPeerId);
    if (!peer || !message.payload || peer.pc.signalingState !== 'have-local-offer') return;
    if (!(await this.checkAnswer(message))) return;
    await peer.pc.setRemoteDescription({ type: 'answer', sdp: payloadText(message, 'sdp') });
    peer.offerOut = false;
    for (const candidate of peer.pendingIce.splice(0)) await peer.pc.addIceCandidate(candidate).catch(() => {});
  }

  async handleParentOffer(message) {
    const peer = this.peers.get(message.fromPeerId);
    const parent = this.trusted.get(message.fromPeerId);
    const sdp = payloadText(message, 'sdp');
    if (!peer || !message.payload) return;
    if (parent?.key && (!parent.answerFingerprint || dtlsFingerprint(sdp) !== parent.answerFingerprint)) {
      this.log(`Signal ignored: an offer from ${message.fromPeerId} with another certificate than its proof`);
      return;
    }
    await peer.pc.setRemoteDescription({ type: 'offer', sdp });
    for (const candidate of peer.pendingIce.splice(0)) await peer.pc.addIceCandidate(candidate).catch(() => {});
    peer.iceHeld ??= [];
    const answer = await peer.pc.createAnswer();
    await peer.pc.setLocalDescription(answer);
    await this.send('answer', { sdp: peer.pc.localDescription.sdp, type: 'answer' }, message.fromPeerId);
    const held = peer.iceHeld ?? [];
    peer.iceHeld = null;
    for (const candidate of held) await this.send('ice', candidate, message.fromPeerId);
  }

  async remoteIce(message) {
    const peer = this.peers.get(message.fromPeerId);
    const payload = message.payload;
    if (!peer || !payload || typeof payload.candidate !== 'string' || !payload.candidate) return;
    const index = payload.sdpMLineIndex;
    if (index !== undefined && index !== null && !Number.isInteger(index)) throw new Error('sdpMLineIndex is not an integer');
    const candidate = { candidate: payload.candidate, sdpMid: payload.sdpMid ?? null, sdpMLineIndex: index ?? null };
    if (!peer.pc.remoteDescription) peer.pendingIce.push(candidate);
    else await peer.pc.addIceCandidate(candidate).catch((error) => this.log(`ICE candidate refused: ${error.message}`));
  }

  onIceState(peer) {
    if (this.peers.get(peer.peerId) !== peer) return;
    const state = peer.pc.iceConnectionState;
    this.log(`ICE[${peer.peerId}]: ${state}`);
    if (state === 'connected' || state === 'completed') {
      clearTimeout(peer.connectTimer);
      clearTimeout(peer.debounce);
      clearTimeout(peer.restartTimer);
      peer.restartTimer = null;
      const newLink = !peer.connected;
      peer.connected = true;
      peer.everConnected = true;
      this.linked(peer.peerId, true);
      if (newLink) {
        this.relinked(peer.peerId, this.downSince.get(peer.peerId) ?? null);
        this.downSince.delete(peer.peerId);
      }
    } else if (state === 'disconnected') {
      clearTimeout(peer.debounce);
      peer.debounce = setTimeout(() => {
        if (!['connected', 'completed'].includes(peer.pc.iceConnectionState)) this.lost(peer);
      }, DISCONNECT_DEBOUNCE_MS);
    } else if (state === 'failed') {
      this.lost(peer);
    }
    this.changed();
  }

  lost(peer) {
    if (peer.connected) {
      peer.connected = false;
      this.downSince.set(peer.peerId, Date.now());
      this.linked(peer.peerId, false);
    }
    this.restart(peer);
    this.changed();
  }

  // A lost link is repaired on the same connection: ICE restarts while the offers get through.
  restart(peer) {
    if (peer.restartTimer || this.disposed) return;
    peer.restartPause = peer.restartPause ?? RESTART_EVERY_MS;
    peer.restartTimer = setTimeout(async () => {
      peer.restartTimer = null;
      if (this.peers.get(peer.peerId) !== peer || peer.connected || this.disposed) return;
      const waiting = peer.offerOut && Date.now() - peer.offerSentAt < ANSWER_LATE_MS;
      if (!waiting) {
        if (peer.pc.signalingState === 'have-local-offer') await peer.pc.setLocalDescription({ type: 'rollback' }).catch(() => {});
        await this.offer(peer.peerId, true).catch((error) => this.log(`Restart failed: ${error.message}`));
      }
      peer.restartPause = Math.min((peer.restartPause ?? RESTART_EVERY_MS) * 2, 20000);
      this.restart(peer);
    }, peer.restartPause);
  }

  disposePeer(peerId) {
    const peer = this.peers.get(peerId);
    if (!peer) return;
    clearTimeout(peer.connectTimer);
    clearTimeout(peer.debounce);
    clearTimeout(peer.restartTimer);
    peer.pc.onicecandidate = null;
    peer.pc.oniceconnectionstatechange = null;
    peer.pc.close();
    for (const receiver of peer.pc.getReceivers()) {
      if (receiver.track) this.talkStream.removeTrack(receiver.track);
    }
    this.peers.delete(peerId);
    if (peer.connected) this.linked(peerId, false);
    if (this.recordingOwner === peerId) this.recordingOwner = null;
  }

  // The lower of the station's quality and what the parent asked for, by the sender's encodings.
  async applyQuality(peer) {
    const sender = peer.video;
    if (!sender) return;
    const effective = [this.ownQuality, quality(peer.quality ?? 'high')].sort((a, b) => QUALITY[a].width - QUALITY[b].width)[0];
    const limits = QUALITY[effective];
    const settings = sender.track?.getSettings?.() ?? {};
    const width = settings.width ?? QUALITY[this.ownQuality].width;
    const parameters = sender.getParameters();
    if (!parameters.encodings?.length) return;
    for (const encoding of parameters.encodings) {
      encoding.maxBitrate = limits.maxBitrate;
      encoding.maxFramerate = limits.maxFramerate;
      encoding.scaleResolutionDownBy = Math.max(1, width / limits.width);
    }
    try {
      await sender.setParameters(parameters);
      this.log(`Video quality[${peer.peerId}]: ${effective}`);
    } catch (error) {
      this.log(`Failed to apply video quality: ${error.message}`);
    }
  }

  // ---- Sound ------------------------------------------------------------------------------

  tick() {
    if (this.disposed) return;
    this.level = this.meter?.level() ?? 0;
    if (this.status !== 'connected') {
      // Nobody linked: the alert ends here unsaid; a parent that comes back hears of the cry it
      // missed when its link is up again.
      this.vad.push(0);
      if (this.cryAlert) {
        this.cryAlert = false;
        this.changed();
      }
    } else {
      this.vad.push(this.level);
    }
    this.dispatchEvent(new Event('level'));
    const heard = [...this.peers.values()].some((peer) => peer.pc.getReceivers().some((receiver) => receiver.track?.kind === 'audio'
      && receiver.getSynchronizationSources().some((source) => source.audioLevel > TALK_LEVEL)));
    if (heard) this.talkHeardAt = Date.now();
    const talking = this.talkHeardAt !== undefined && Date.now() - this.talkHeardAt < TALK_HOLD_MS;
    if (talking !== this.parentTalking) {
      this.parentTalking = talking;
      this.changed();
    }
  }

  onVad(alert) {
    if (alert === this.cryAlert || this.disposed) return;
    if (alert) this.cryOnset = Date.now();
    this.cryAlert = alert;
    this.diary?.add(alert ? 'cryStart' : 'cryEnd', this.pin);
    this.changed();
    // The release goes out too, so that the next cry rises again at every parent.
    this.tellCry(alert);
  }

  // In order, and tried again for a while: a lost alert is a cry nobody hears.
  tellCry(cry, toPeerId = null) {
    this.cryOutbox = [...(this.cryOutbox ?? []), { cry, toPeerId }];
    if (this.crySending) return;
    this.crySending = true;
    (async () => {
      while (this.cryOutbox.length && !this.disposed) {
        const next = this.cryOutbox.shift();
        const payload = { active: next.cry };
        if (next.cry && this.cryOnset) payload.onset = this.cryOnset;
        const giveUpAt = Date.now() + 6000;
        for (;;) {
          const message = { type: 'cryAlert', roomId: this.pin, fromRole: 'baby', payload };
          if (next.toPeerId) message.toPeerId = next.toPeerId;
          try {
            await this.signaling.send(message);
            break;
          } catch (error) {
            const superseded = !next.toPeerId && this.cryOutbox.some((later) => !later.toPeerId);
            if (superseded || Date.now() >= giveUpAt || this.disposed) {
              this.log(`Cry alert not delivered: ${error.message}`);
              break;
            }
            await new Promise((done) => setTimeout(done, 1000));
          }
        }
      }
      this.crySending = false;
    })();
  }

  // A parent that (re)joins in the middle of a cry hears of it, and one that comes back of the cry it
  // missed.
  relinked(peerId, downSince) {
    if (this.cryAlert) {
      this.tellCry(true, peerId);
    } else if (this.cryOnset && downSince && this.cryOnset >= downSince) {
      this.tellCry(true, peerId);
      this.tellCry(false, peerId);
    }
  }

  // ---- Controls ---------------------------------------------------------------------------

  videoTrack() {
    return this.stream?.getVideoTracks()[0] ?? null;
  }

  async setTorch(on) {
    clearTimeout(this.torchTimer);
    const track = this.videoTrack();
    let applied = false;
    if (track && track.getCapabilities?.().torch) {
      try {
        await track.applyConstraints({ advanced: [{ torch: on }] });
        applied = true;
      } catch (error) {
        this.log(`Track torch failed: ${error.message}`);
      }
    }
    this.torch = on && applied;
    this.torchAvailable = !!track?.getCapabilities?.().torch;
    // A torch left on would warm the phone and wake the child: it goes out by itself.
    if (this.torch) this.torchTimer = setTimeout(() => this.setTorch(false), TORCH_AT_MOST_MS);
    this.changed();
    await this.send('torch', { active: this.torch });
  }

  async setDisplayMode(mode) {
    this.displayMode = mode;
    this.changed();
    await this.send('displayMode', { mode });
  }

  async switchCamera() {
    if (this.torch) await this.setTorch(false);
    try {
      const wanted = !this.front;
      const fresh = await navigator.mediaDevices.getUserMedia({ video: { facingMode: wanted ? 'user' : 'environment', width: { ideal: 1280 }, height: { ideal: 720 }, frameRate: { ideal: 24, max: 24 } } });
      const track = fresh.getVideoTracks()[0];
      const old = this.videoTrack();
      if (old && track.getSettings().deviceId && old.getSettings().deviceId === track.getSettings().deviceId) {
        track.stop();  // one camera only: the camera in use stays
      } else {
        for (const peer of this.peers.values()) await peer.video?.replaceTrack(track);
        if (old) { this.stream.removeTrack(old); old.stop(); }
        this.stream.addTrack(track);
        this.front = wanted;
      }
    } catch (error) {
      this.log(`Camera switch failed: ${error.message}`);
    }
    this.changed();
    await this.send('switchCamera', { front: this.front });
  }

  // Recording on this station cannot be done in a browser: answered as such a station answers. The
  // slot of a parent that records what it receives is kept, one parent at a time.
  async recordingRequest(message) {
    const active = [true, 1, 'true', '1'].includes(typeof message.payload?.active === 'string' ? message.payload.active.trim().toLowerCase() : message.payload?.active);
    const sink = (payloadText(message, 'sink') ?? '').trim();
    const parentLocal = message.type === 'recordingParentLocal' || message.payload?.recordOnBaby === false
      || ['parentLocal', 'parent_local', 'local', 'thisComputer'].includes(sink);
    const from = message.fromPeerId;
    if (!parentLocal) {
      if (active) await this.broadcastRecording(null, CANNOT_RECORD);
      return;
    }
    if (active) {
      if (this.recordingOwner && this.recordingOwner !== from) {
        await this.broadcastRecording(from, 'recording_busy');
        return;
      }
      this.recordingOwner = from;
      this.recordingSince = Date.now();
      this.recordingQuality = ['low', 'medium', 'high'].includes(payloadText(message, 'quality')) ? payloadText(message, 'quality') : 'medium';
    } else if (this.recordingOwner === from) {
      this.recordingOwner = null;
    } else {
      return;
    }
    this.changed();
    await this.broadcastRecording();
  }

  async broadcastRecording(toPeerId = null, error = null) {
    const active = !!this.recordingOwner;
    const payload = {
      active,
      quality: active ? this.recordingQuality : 'medium',
      sink: active ? 'parentLocal' : 'baby',
      elapsedMs: active ? Date.now() - this.recordingSince : 0,
      segment: 0,
    };
    if (this.recordingOwner) payload.ownerPeerId = this.recordingOwner;
    if (error) payload.error = error;
    await this.send('recording', payload, toPeerId ?? undefined);
  }
}

export { THRESHOLD };
