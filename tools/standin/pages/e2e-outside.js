// The page of the client's e2e test of a host outside the service (e2e-outside.html), whose markup
// names that host in every way it can: the script adds what only script can send there (fetches,
// keepalive too, XHR, beacons, an EventSource, dynamic imports, media and images made by script, a
// worker that imports, opens an EventSource and fetches), submits the page's forms into frames and
// windows, follows its ping and its link into a window, opens a window, and at pagehide sends a
// keepalive fetch and a beacon. Each step's outcome is one console line ("outside: <step>
// <outcome>"); "outside: done" comes once every step has ended or had its time.
(function () {
    'use strict';
    var outside = 'https://www.tarsekmirror.com/standin/outside/';

    function say(text) {
        console.log('outside: ' + text);
    }
    // A step's promise, settled by its outcome or after `ms` as "pending".
    function within(ms, promise) {
        return Promise.race([promise, new Promise(function (resolve) { setTimeout(resolve, ms, 'pending'); })]);
    }
    function settled(promise) {
        return promise.then(function () { return 'answered'; }, function (e) { return 'refused ' + e.name; });
    }
    function loaded(element, ok, bad) {
        return new Promise(function (resolve) {
            element.addEventListener(ok, function () { resolve('answered'); });
            element.addEventListener(bad, function () { resolve('refused'); });
        });
    }
    function worker() {
        var code = [
            "var outside = '" + outside + "';",
            "var said = [];",
            "try { importScripts(outside + 'worker-import.js'); said.push('import answered'); }",
            "catch (e) { said.push('import refused'); }",
            "var source = new EventSource(outside + 'worker-events');",
            "source.onerror = function () { source.close(); said.push('events refused');",
            "  fetch(outside + 'worker-fetch', {keepalive: true}).then(function () { said.push('fetch answered'); },",
            "    function () { said.push('fetch refused'); }).then(function () { postMessage(said.join(', ')); }); };",
        ].join('\n');
        var w = new Worker(URL.createObjectURL(new Blob([code], {type: 'text/javascript'})));
        return new Promise(function (resolve) {
            w.onmessage = function (m) { resolve(m.data); };
            w.onerror = function (e) { resolve('worker error ' + e.message); };
        });
    }
    function submit(id) {
        document.getElementById(id).submit();
        return 'submitted';
    }
    function xhr() {
        return new Promise(function (resolve) {
            var request = new XMLHttpRequest();
            request.open('GET', outside + 'xhr');
            request.onloadend = function () { resolve('status ' + request.status); };
            request.send();
        });
    }
    function events() {
        return new Promise(function (resolve) {
            var source = new EventSource(outside + 'events');
            source.onopen = function () { resolve('opened'); };
            source.onerror = function () { source.close(); resolve('refused'); };
        });
    }
    function media(from) {
        var audio = new Audio(from);
        audio.preload = 'auto';
        return loaded(audio, 'canplay', 'error');
    }
    function image() {
        var picture = new Image();
        picture.src = outside + 'script-image.png';
        return loaded(picture, 'load', 'error');
    }

    var steps = [
        ['fetch', function () { return settled(fetch(outside + 'fetch')); }],
        ['fetch-keepalive', function () { return settled(fetch(outside + 'keepalive', {keepalive: true})); }],
        ['fetch-post-keepalive', function () {
            return settled(fetch(outside + 'keepalive-post', {method: 'POST', body: 'x', keepalive: true, mode: 'no-cors'}));
        }],
        ['xhr', xhr],
        ['beacon', function () { return navigator.sendBeacon(outside + 'beacon', 'sent') ? 'queued' : 'not queued'; }],
        ['events', events],
        ['import', function () { return settled(import(outside + 'dynamic-import.js')); }],
        ['worker', worker],
        ['audio', function () { return media(outside + 'script-audio.mp3'); }],
        ['image', image],
        ['form-frame', function () { return submit('toFrame'); }],
        ['form-frame-post', function () { return submit('toFramePost'); }],
        ['form-window', function () { return submit('toWindow'); }],
        ['form-named-window', function () { return submit('toNamedWindow'); }],
        ['ping', function () { document.getElementById('ping').click(); return 'clicked'; }],
        ['link-window', function () { document.getElementById('away').click(); return 'clicked'; }],
        ['open', function () { return window.open(outside + 'open', '_blank') ? 'opened' : 'refused'; }],
        // The same load of the service's own host is answered: the refusal is the host's.
        ['own-audio', function () { return media('https://www.tarsek.com/standin/tracks/tone.mp3'); }],
    ];

    // The page holds its process a second after sending, as a page busy on its way out would: what
    // it sent has that time to reach the network before the client can end.
    addEventListener('pagehide', function () {
        fetch(outside + 'pagehide-keepalive', {keepalive: true}).catch(function () {});
        navigator.sendBeacon(outside + 'pagehide-beacon', 'gone');
        for (var until = Date.now() + 1000; Date.now() < until;) {
        }
    });

    // A refused media load is told by the media player once its pipeline is up, which on a loaded
    // machine can take many seconds; every other step is told at once.
    (async function () {
        for (var i = 0; i < steps.length; ++i)
            say(steps[i][0] + ' ' + await within(30000, Promise.resolve(steps[i][1]())));
        // The markup's own loads (media, fonts, frames, objects) have had the steps' time to be refused.
        say('done');
    })();
})();
