// The night diary as a list, newest first.

import { t } from './i18n.js';
import { h, button } from './ui.js';

const KIND_TEXT = {
  cryStart: () => t('Cry / loud sound'),
  cryEnd: () => t('Quiet after cry'),
  connectionLost: () => t('Connection lost'),
  connectionRestored: () => t('Connection restored'),
  connected: () => t('Connected'),
  disconnected: () => t('Disconnected'),
  watchStart: () => t('Started watching'),
  watchEnd: () => t('Stopped watching'),
  strangerTry: () => t('A station that is not paired tried to connect'),
};

export function diaryView(diary) {
  const list = h('ul', { class: 'diary', id: 'diary-list' });
  const element = h('section', { class: 'card', id: 'diary', hidden: true },
    h('div', { class: 'bar' }, h('h2', { text: t('Night diary') }),
      button(t('Clear'), () => diary.clear(), { cls: 'ghost small' })), list);
  const render = () => {
    const entries = diary.entries().slice().reverse();
    list.replaceChildren(...(entries.length ? entries.map((entry) => h('li', {},
      `${new Date(entry.at).toLocaleTimeString()} · ${(KIND_TEXT[entry.kind]?.() ?? entry.kind)}${entry.label ? ` · ${entry.label}` : ''}`))
      : [h('li', { text: t('No events yet') })]));
  };
  diary.addEventListener('change', render);
  render();
  return { element, toggle: () => { element.hidden = !element.hidden; } };
}
