// The web station: the token, the choice of role, then the baby station or the parent's cameras.

import { loadTexts, t, currentLanguage, setLanguage } from './i18n.js';
import { takeToken, saveToken, forgetToken } from './token.js';
import { h, button, show } from './ui.js';

const base = new URL('.', import.meta.url).href;
const root = document.getElementById('app');
const storage = window.localStorage;

// The bar on every screen: the theme anywhere, the language where no station runs yet.
function header(...extra) {
  const stationRuns = extra.length > 0 && extra[extra.length - 1] === RUNNING;
  if (stationRuns) extra.pop();
  const night = () => document.documentElement.classList.contains('night');
  const theme = button('', () => {
    nightTheme(!night());
    theme.querySelector('.icon').textContent = night() ? 'light_mode' : 'dark_mode';
    theme.title = night() ? t('Day theme') : t('Night theme');
    theme.setAttribute('aria-label', theme.title);
  }, { id: 'theme', iconName: night() ? 'light_mode' : 'dark_mode', title: night() ? t('Day theme') : t('Night theme'), cls: 'ghost small' });
  const other = currentLanguage() === 'sk' ? 'en' : 'sk';
  const language = stationRuns ? null : button(other.toUpperCase(), () => { setLanguage(storage, other); start(); },
    { id: 'language', title: other === 'sk' ? 'Slovenčina' : 'English', cls: 'ghost small' });
  return h('header', { class: 'bar' }, h('h1', { class: 'brand', text: 'Crivana' }), ...extra, theme, language);
}

/** Passed last to `header` by a screen whose station runs. */
export const RUNNING = Symbol('running');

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
  chooseRole({ root, storage, token, base, header, running: RUNNING, restart: start, forgetToken: () => { forgetToken(storage); start(); } });
}

function nightTheme(on) {
  document.documentElement.classList.toggle('night', on);
  storage.setItem('crivana.theme', on ? 'night' : 'day');
}

const theme = storage.getItem('crivana.theme');
document.documentElement.classList.toggle('night', theme ? theme === 'night' : window.matchMedia?.('(prefers-color-scheme: dark)').matches);
if ('serviceWorker' in navigator) {
  navigator.serviceWorker.register('/station/sw.js', { scope: '/station/' }).catch((error) => console.debug(`No offline copy: ${error.message}`));
}
await loadTexts(base, storage);
start();
export { nightTheme };
