/* global self, caches */
// Removal worker: a browser that once installed a caching worker for this origin picks this one
// up, which takes over at once, unregisters itself, reloads the pages it controls and drops
// every cache, so nothing stale is served again.
self.addEventListener('install', () => {
  self.skipWaiting();
});

self.addEventListener('activate', (event) => {
  event.waitUntil(
    (async () => {
      await self.registration.unregister();
      const windows = await self.clients.matchAll({ type: 'window' });
      for (const client of windows) client.navigate(client.url);
      const keys = await caches.keys();
      await Promise.all(keys.map((key) => caches.delete(key)));
    })(),
  );
});
