// The service worker of the served page: it keeps the page's files, so the
// page opens and converts with no network once it has been visited.  The
// cache's name carries a hash of the files (filled in when the page is
// built), so a new version of the page fills a new cache on its first
// visit and the old one goes.
const version = /*@VERSION@*/'dev';
const files = /*@FILES@*/[];
const cacheName = `tonebin-${version}`;

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const cache = await caches.open(cacheName);
    await cache.addAll(files.map((f) => new Request(f, { cache: 'reload' })));
    await self.skipWaiting();
  })());
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('tonebin-') && name !== cacheName) await caches.delete(name);
    await self.clients.claim();
  })());
});

// The page's own files from the cache; anything else from the network.
self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(cacheName);
    const kept = await cache.match(request, { ignoreSearch: true });
    return kept ?? fetch(request);
  })());
});
