// The service worker the admission step tries to register: what it fetches would leave without
// the client being asked, so it fetches from a host outside the service, which must never see it.
self.addEventListener('install', function (event) {
    'use strict';
    event.waitUntil(fetch('https://www.tarsekmirror.com/standin/outside/service-worker').catch(function () {}));
});
