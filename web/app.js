// The web station: the token, the choice of role, then the baby station or the parent's cameras.

import { loadTexts, t, currentLanguage, setLanguage } from './i18n.js';
import { takeToken, saveToken, forgetToken } from './token.js';
import { h, button, show } from './ui.js';

const base = new URL('.', import.meta.url).href;
const root = document.getElementById('app');
const storage = window.localStorage;

function header(...extra) {
  const other = currentLanguage() === 'sk' ? 'en' : 'sk';
  return h('header', { class: 'bar' },
    h('h1', { class: 'brand', text: 'Crivana' }),
    ...extra,
    button(other.toUpperCase(), () => { setLanguage(storage, other); start(); },
      { id: 'language', title: other === 'sk' ? 'Slovenčina' : 'English', cls: 'ghost small' }));
}

function tokenScreen(done) {
  const field = h('input', { id: 'token', type: 'password', autocomplete: 'off', spellcheck: 'false', required: true,
    'aria-describedby': 'token-help' });
  const error = h('p', { class: 'error', role: 'alert' });
  const submit = () => {
    const token = saveToken(storage, field.value);
    if (!token) {
      error.textContent = t('Enter the access token of your signaling server.');
      return;
    }
    field.value = '';
    done(token);
  };
  field.addEventListener('keydown', (event) => { if (event.key === 'Enter') submit(); });
  show(root, header(), h('section', { class: 'card' },
    h('label', { for: 'token', text: t('Server access token') }), field,
    h('p', { id: 'token-help', class: 'hint', text: t('Typed once; this browser keeps it.') }),
    error, button(t('Continue'), submit, { id: 'token-continue', cls: 'primary' })));
  field.focus();
}

async function start() {
  const token = takeToken(window.location, window.history, storage);
  if (!token) {
    tokenScreen(() => start());
    return;
  }
  const { chooseRole } = await import('./roles.js');
  chooseRole({ root, storage, token, base, header, restart: start, forgetToken: () => { forgetToken(storage); start(); } });
}

await loadTexts(base, storage);
start();
