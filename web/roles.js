// The choice of role: this device as the baby station, or as a parent that watches.

import { t } from './i18n.js';
import { h, button, show } from './ui.js';

export function chooseRole(app) {
  const { root, header } = app;
  const params = new URLSearchParams(window.location.hash.replace(/^#/, ''));
  const role = params.get('role');
  if (role === 'baby') return import('./baby_screen.js').then((m) => m.babyStation(app));
  if (role === 'parent') return import('./parent_screen.js').then((m) => m.parentStation(app, params.get('pin')));
  show(root, header(), h('section', { class: 'roles' },
    h('article', { class: 'card' },
      h('h2', { text: t('Start baby station') }),
      h('p', { text: t('This phone stays near the baby. After you start, you’ll get a 6-digit PIN. Parents enter that PIN on their phones to watch.') }),
      button(t('Start baby station'), () => import('./baby_screen.js').then((m) => m.babyStation(app)),
        { id: 'role-baby', cls: 'primary', iconName: 'child_care' })),
    h('article', { class: 'card' },
      h('h2', { text: t('Connect to baby station') }),
      h('p', { text: t('Type the 6-digit PIN shown on the baby station. Extra cameras can be added later.') }),
      button(t('Connect with PIN'), () => import('./parent_screen.js').then((m) => m.parentStation(app)),
        { id: 'role-parent', cls: 'primary', iconName: 'videocam' }))),
  h('footer', { class: 'foot' }, button(t('Forget the access token'), app.forgetToken, { id: 'forget-token', cls: 'ghost small' })));
  return undefined;
}
