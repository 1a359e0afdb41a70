// Station keys and the proof of them, byte for byte as the other stations make them: ECDSA P-256
// keys as base64 SPKI, signatures as base64 raw r||s over SHA-256, nonces of 16 random bytes.

const encoder = new TextEncoder();
const ALGORITHM = { name: 'ECDSA', namedCurve: 'P-256' };
const SIGNING = { name: 'ECDSA', hash: 'SHA-256' };

export const VERSION = 1;

export function toBase64(bytes) {
  let text = '';
  for (const byte of new Uint8Array(bytes)) text += String.fromCharCode(byte);
  return btoa(text);
}

export function fromBase64(text) {
  const raw = atob(text);
  return Uint8Array.from(raw, (c) => c.charCodeAt(0));
}

export function freshNonce() {
  return toBase64(crypto.getRandomValues(new Uint8Array(16)));
}

export async function sha256Base64(text) {
  return toBase64(await crypto.subtle.digest('SHA-256', encoder.encode(text)));
}

async function importPublic(key) {
  return crypto.subtle.importKey('spki', fromBase64(key), ALGORITHM, false, ['verify']);
}

/** A P-256 public key as stations send it, and nothing more. */
export async function isPublicKey(key) {
  if (typeof key !== 'string' || key.length === 0 || key.length > 200) return false;
  try {
    await importPublic(key);
    return true;
  } catch {
    return false;
  }
}

export async function verify(key, data, signature) {
  try {
    return await crypto.subtle.verify(SIGNING, await importPublic(key), fromBase64(signature), encoder.encode(data));
  } catch {
    return false;
  }
}

/** What a person compares: the first 32 hex digits of SHA-256 over the key, in groups of four. */
export async function fingerprintOf(key) {
  let der;
  try { der = fromBase64(key); } catch { return ''; }
  const hex = [...new Uint8Array(await crypto.subtle.digest('SHA-256', der))]
    .map((b) => b.toString(16).padStart(2, '0')).join('').toUpperCase().slice(0, 32);
  return hex.match(/.{4}/g).join(' ');
}

export function proofData(signerRole, otherNonce, fingerprint) {
  return `crivana proof v1\n${signerRole}\n${otherNonce}\n${fingerprint}`;
}

/** The six digits two people compare when a parent pairs. */
export async function pairingCode(babyKey, parentKey, babyNonce, parentSecret) {
  const text = `crivana pairing code v1\n${babyKey}\n${parentKey}\n${babyNonce}\n${parentSecret}`;
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', encoder.encode(text)));
  let value = 0n;
  for (let i = 0; i < 8; i += 1) value = (value << 8n) | BigInt(digest[i]);
  return (value % 1000000n).toString().padStart(6, '0');
}

/** "SHA-256 AB:CD:…" of a description: '' without one, null when it carries two different ones. */
export function dtlsFingerprint(sdp) {
  let found = '';
  for (const match of (sdp ?? '').matchAll(/a=fingerprint:([^\r\n]*)/g)) {
    const value = match[1].replace(/ +$/, '').toUpperCase();
    if (found && found !== value) return null;
    found = value;
  }
  return found;
}

/** A name another station gives itself, fit to show. */
export function cleanName(name) {
  const printable = [...String(name ?? '')].filter((c) => c === ' ' || !/[\p{C}]/u.test(c)).join('');
  let clean = printable.replace(/\s+/g, ' ').trim();
  if ([...clean].length > 40) clean = [...clean].slice(0, 40).join('').trim();
  return clean;
}

// The key pair lives in IndexedDB; its private half cannot be read out, not even by this page.
function database() {
  return new Promise((done, fail) => {
    const request = indexedDB.open('crivana', 1);
    request.onupgradeneeded = () => request.result.createObjectStore('keys');
    request.onsuccess = () => done(request.result);
    request.onerror = () => fail(request.error);
  });
}

function keyStore(db, mode, work) {
  return new Promise((done, fail) => {
    const transaction = db.transaction('keys', mode);
    const result = work(transaction.objectStore('keys'));
    transaction.oncomplete = () => done(result.result);
    transaction.onerror = () => fail(transaction.error);
  });
}

export class Identity {
  constructor(privateKey, publicKey) {
    this.privateKey = privateKey;
    this.publicKey = publicKey;
  }

  /** This browser's key for `slot` ("baby" or "parent"), made the first time. */
  static async load(slot) {
    const db = await database();
    const kept = await keyStore(db, 'readonly', (store) => store.get(slot));
    if (kept?.privateKey && kept?.publicKey) return new Identity(kept.privateKey, kept.publicKey);
    const pair = await crypto.subtle.generateKey(ALGORITHM, false, ['sign', 'verify']);
    const publicKey = toBase64(await crypto.subtle.exportKey('spki', pair.publicKey));
    await keyStore(db, 'readwrite', (store) => store.put({ privateKey: pair.privateKey, publicKey }, slot));
    return new Identity(pair.privateKey, publicKey);
  }

  async sign(data) {
    return toBase64(await crypto.subtle.sign(SIGNING, this.privateKey, encoder.encode(data)));
  }

  fingerprint() {
    return fingerprintOf(this.publicKey);
  }
}

/** Stations this one paired with, kept in the browser's storage. */
export class Remembered {
  constructor(storage, key) {
    this.storage = storage;
    this.key = key;
  }

  all() {
    try {
      const list = JSON.parse(this.storage.getItem(this.key) ?? '[]');
      return Array.isArray(list) ? list.filter((s) => s && typeof s.key === 'string') : [];
    } catch {
      return [];
    }
  }

  save(list) {
    this.storage.setItem(this.key, JSON.stringify(list));
  }

  byKey(key) {
    return this.all().find((s) => s.key === key) ?? null;
  }

  byPin(pin) {
    return this.all().find((s) => s.pin === pin) ?? null;
  }

  remember(station) {
    const list = this.all().filter((s) => s.key !== station.key && (!station.pin || s.pin !== station.pin));
    list.push({ ...station, pairedAt: Date.now(), lastSeen: Date.now() });
    this.save(list);
  }

  seen(key) {
    const list = this.all();
    const found = list.find((s) => s.key === key);
    if (found) {
      found.lastSeen = Date.now();
      this.save(list);
    }
  }

  forget(key) {
    this.save(this.all().filter((s) => s.key !== key));
  }
}
