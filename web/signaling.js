// The station's link to the signaling server: reachability check, join, long poll, send, hang-up,
// exactly as the other stations speak it.

import { fromJson, toJson } from './message.js';

const ENDPOINT = '/signal.php';
const POST_TIMEOUT_MS = 25000;

/** `count` characters of `alphabet`, each drawn uniformly (rejection sampling). */
export function randomText(count, alphabet) {
  const limit = 256 - (256 % alphabet.length);
  let out = '';
  while (out.length < count) {
    const bytes = crypto.getRandomValues(new Uint8Array(count * 2));
    for (const byte of bytes) {
      if (byte < limit && out.length < count) out += alphabet[byte % alphabet.length];
    }
  }
  return out;
}

export const newPeerId = () => randomText(10, '0123456789abcdefghijklmnopqrstuvwxyz');
export const newPeerKey = () => randomText(32, '0123456789abcdef');

class SignalingError extends Error {
  constructor(message, status = 0) {
    super(message);
    this.status = status;
  }
}

export class Signaling {
  /** `membership`: a peer id and key kept across reloads (a baby station keeps its place). */
  constructor(token, membership = null, log = () => {}) {
    this.token = token;
    this.peerId = membership?.peerId ?? newPeerId();
    this.peerKey = membership?.peerKey ?? newPeerKey();
    this.listeners = [];
    this.connected = false;
    this.polling = false;
    this.since = 0;
    this.roomId = null;
    this.role = null;
    this.log = log;
    this.controllers = new Set();
    this.onRenewed = null;
  }

  url() {
    return `${ENDPOINT}?token=${encodeURIComponent(this.token)}`;
  }

  headers(json) {
    const headers = { Accept: 'application/json', 'Cache-Control': 'no-cache', 'X-Peer-Key': this.peerKey };
    if (json) headers['Content-Type'] = 'application/json';
    return headers;
  }

  async request(init, timeoutMs) {
    const controller = new AbortController();
    this.controllers.add(controller);
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    try {
      return await fetch(this.url(), { ...init, signal: controller.signal, cache: 'no-store', credentials: 'omit' });
    } catch (error) {
      throw new SignalingError(controller.signal.aborted
        ? `Signaling request timed out after ${Math.round(timeoutMs / 1000)} s` : String(error.message ?? error));
    } finally {
      clearTimeout(timer);
      this.controllers.delete(controller);
    }
  }

  async post(body) {
    const response = await this.request(
      { method: 'POST', headers: this.headers(true), body: JSON.stringify(body) }, POST_TIMEOUT_MS);
    const text = await response.text();
    if (response.status > 399) {
      // The server no longer knows this id: the room again as a new member.
      if (response.status === 410 && this.roomId && this.role && !this.renewing && body.action !== 'hangup') {
        this.renewing = true;
        this.peerId = newPeerId();
        this.peerKey = newPeerKey();
        this.onRenewed?.(this.peerId, this.peerKey);
        try {
          await this.joinRoom(this.role, this.roomId);
        } catch (error) {
          this.log(`Signaling: joining again failed: ${error.message}`);
        } finally {
          this.renewing = false;
        }
      }
      throw new SignalingError(`Signaling ${response.status}: ${text}`, response.status);
    }
    const json = JSON.parse(text);
    if (!json || typeof json !== 'object' || Array.isArray(json)) throw new SignalingError('Invalid signaling response');
    return json;
  }

  addListener(listener) {
    this.listeners.push(listener);
  }

  async connect() {
    await this.disconnect();
    let last = null;
    for (let attempt = 1; attempt <= 3; attempt += 1) {
      if (attempt > 1) await new Promise((done) => setTimeout(done, (attempt - 1) * 500));
      try {
        const response = await this.request({ method: 'GET', headers: this.headers(false) }, 12000 + 6000 * (attempt - 1));
        if (response.status !== 200) throw new SignalingError(`Signaling HTTP ${response.status}`, response.status);
        const text = await response.text();
        let json = null;
        try { json = JSON.parse(text); } catch { /* reported below */ }
        if (!json || json.ok !== true) throw new SignalingError(`Signaling not OK: ${text}`);
        this.connected = true;
        this.since = 0;
        return;
      } catch (error) {
        last = error;
        this.log(`Signaling connect attempt ${attempt} failed: ${error.message}`);
      }
    }
    throw last ?? new SignalingError('Signaling connect failed');
  }

  async joinRoom(role, roomId) {
    this.roomId = roomId;
    this.role = role;
    await this.post({ action: 'join', roomId, fromRole: role, fromPeerId: this.peerId });
    if (!this.polling) {
      this.polling = true;
      this.pollForever();
    }
  }

  async pollForever() {
    while (this.polling && this.connected && this.roomId) {
      let answer;
      try {
        answer = await this.post({
          action: 'poll', roomId: this.roomId, fromRole: this.role, fromPeerId: this.peerId, since: this.since, wait: 1,
        });
        const { messages } = answer;
        if (messages !== undefined && messages !== null && !Array.isArray(messages)) throw new Error('"messages" is not a list');
        if (answer.since !== undefined && answer.since !== null && typeof answer.since !== 'number') throw new Error('"since" is not a number');
        if (typeof answer.since === 'number') this.since = Math.trunc(answer.since);
      } catch (error) {
        if (!this.polling) return;
        this.log(`Poll error: ${error.message}`);
        await new Promise((done) => setTimeout(done, 1000));
        continue;
      }
      const elements = answer.messages ?? [];
      for (const [index, element] of elements.entries()) {
        if (!element || typeof element !== 'object' || Array.isArray(element)) continue;
        try {
          const message = fromJson(element);
          // A later message of the same kind from the same sender in this delivery: this one is over
          // (a station that was frozen, or away, gets what waited for it at once).
          message.followedInDelivery = elements.slice(index + 1).some((later) => later && later.type === element.type
            && later.fromPeerId === element.fromPeerId);
          for (const listener of [...this.listeners]) listener(message);
        } catch (error) {
          this.log(`Bad signal msg: ${error.message}`);
        }
      }
    }
  }

  async send(message) {
    if (!this.connected || !this.roomId || !this.role) throw new SignalingError('Signaling not connected');
    const complete = {
      ...message,
      roomId: message.roomId || this.roomId,
      fromRole: message.fromRole ?? this.role,
      fromPeerId: message.fromPeerId ?? this.peerId,
    };
    const body = { action: complete.type === 'hangup' ? 'hangup' : 'send', roomId: complete.roomId, fromRole: complete.fromRole, fromPeerId: this.peerId };
    if (complete.toPeerId) body.toPeerId = complete.toPeerId;
    if (complete.type !== 'hangup') body.message = toJson(complete);
    await this.post(body);
  }

  async disconnect() {
    this.polling = false;
    if (this.connected && this.roomId && this.role) {
      try {
        await this.post({ action: 'hangup', roomId: this.roomId, fromRole: this.role, fromPeerId: this.peerId });
      } catch { /* leaving anyway */ }
    }
    for (const controller of this.controllers) controller.abort();
    this.connected = false;
    this.roomId = null;
    this.role = null;
  }
}
