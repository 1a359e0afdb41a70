// Keeps the station's own files, so that it opens without the network's help. The signaling
// server's answers are never kept: they are the network.
const BUILD = '@BUILD@';
const CACHE = `crivana-${BUILD}`;
const FILES = ['/station/', '/station/manifest.webmanifest', @FILES@];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(caches.keys()
    .then((names) => Promise.all(names.filter((name) => name.startsWith('crivana-') && name !== CACHE).map((name) => caches.delete(name))))
    .then(() => self.clients.claim()));
});

self.addEventListener('fetch', (event) => {
  const url = new URL(event.request.url);
  if (event.request.method !== 'GET' || url.origin !== self.location.origin || !url.pathname.startsWith('/station/')) return;
  if (url.pathname.startsWith(`/station/${BUILD}/`)) {
    // Named by their hash: what is kept is what the server has.
    event.respondWith(caches.match(event.request).then((kept) => kept ?? fetch(event.request)));
    return;
  }
  // The page itself: the server's when it answers (a new build comes at once), else the one kept.
  event.respondWith(fetch(event.request).then((response) => {
    if (response.ok && url.pathname === '/station/') {
      const copy = response.clone();
      caches.open(CACHE).then((cache) => cache.put('/station/', copy));
    }
    return response;
  }).catch(() => caches.match(url.pathname === '/station/' || url.pathname === '/station/index.html' ? '/station/' : event.request)));
});

self.addEventListener('notificationclick', (event) => {
  event.notification.close();
  event.waitUntil(self.clients.matchAll({ type: 'window' }).then((windows) => (windows[0] ? windows[0].focus() : self.clients.openWindow('/station/'))));
});
