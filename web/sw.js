// Keeps the station's own files, so that it opens without the network's help; the signaling
// server is never cached.
const BUILD = '@BUILD@';
const CACHE = `crivana-${BUILD}`;
const FILES = ['/station/', `/station/${BUILD}/app.js`];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(CACHE).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});
