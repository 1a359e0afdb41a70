// The server's access token: given once (typed, or in the link's fragment, which never reaches a
// server or its log) and kept in this browser's storage.

const KEY = 'crivana.token';

function usable(text) {
  const token = (text ?? '').trim();
  return token.length > 0 && token.length <= 128 && /^[\x21-\x7e]+$/.test(token) ? token : null;
}

/** The token from the link (which then leaves the address bar) or from storage. */
export function takeToken(location, history, storage) {
  const fragment = new URLSearchParams(location.hash.replace(/^#/, ''));
  const given = usable(fragment.get('token'));
  if (fragment.has('token')) {
    fragment.delete('token');
    const rest = fragment.toString();
    history.replaceState(null, '', location.pathname + location.search + (rest ? `#${rest}` : ''));
  }
  if (given) {
    storage.setItem(KEY, given);
    return given;
  }
  return usable(storage.getItem(KEY));
}

export function saveToken(storage, text) {
  const token = usable(text);
  if (token) storage.setItem(KEY, token);
  return token;
}

export function forgetToken(storage) {
  storage.removeItem(KEY);
}
