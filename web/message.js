// One message relayed through a room of the signaling server: the same JSON as the other stations.

export const TYPES = [
  'join', 'ready', 'offer', 'answer', 'ice', 'cryAlert', 'videoQuality', 'torch', 'displayMode',
  'switchCamera', 'recording', 'recordingParentLocal', 'hello', 'reveal', 'pairing', 'proof',
  'pairingTry', 'hangup', 'error',
];

const TEXT_KEYS = ['roomId', 'fromRole', 'fromPeerId', 'toPeerId', 'text'];

/** Key order is the wire's: "type", "roomId", then each set field; an unset one is left out. */
export function toJson(message) {
  const out = { type: message.type, roomId: message.roomId ?? '' };
  for (const key of ['fromRole', 'fromPeerId', 'toPeerId', 'payload', 'text']) {
    if (message[key] !== undefined && message[key] !== null) out[key] = message[key];
  }
  return out;
}

/** Throws for a message whose text fields hold something else than text. */
export function fromJson(json) {
  for (const key of TEXT_KEYS) {
    const value = json[key];
    if (value !== undefined && value !== null && typeof value !== 'string') {
      throw new Error(`"${key}" is not text`);
    }
  }
  const type = typeof json.type === 'string' && TYPES.includes(json.type) ? json.type : 'unknown';
  const payload = json.payload && typeof json.payload === 'object' && !Array.isArray(json.payload)
    ? json.payload : undefined;
  return {
    type,
    roomId: typeof json.roomId === 'string' ? json.roomId : '',
    fromRole: json.fromRole ?? undefined,
    fromPeerId: json.fromPeerId ?? undefined,
    toPeerId: json.toPeerId ?? undefined,
    payload,
    text: json.text ?? undefined,
  };
}

export function payloadText(message, key) {
  const value = message.payload?.[key];
  return typeof value === 'string' ? value : undefined;
}

/** Only the JSON value true counts. */
export function strictTrue(value) {
  return value === true;
}
