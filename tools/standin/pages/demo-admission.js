// What the client lets the page load: a host outside the service is refused before anything
// leaves (the page sees status 0), a path of the service that the client signs arrives signed only
// when the client holds device credentials (the demo's profile holds none), and a redirect of such
// a load to a host outside the service is cancelled. A WebSocket is refused wherever it goes, and
// the page may register no service worker, whose loads would leave unasked.
demo.step('admission', function (done) {
    'use strict';

    function get(url, then) {
        var request = new XMLHttpRequest();
        request.open('GET', url);
        request.onloadend = function () { then(request); };
        request.send();
    }

    function signingHeaders(request) {
        try {
            var names = JSON.parse(request.responseText).headers.filter(function (name) {
                return name.indexOf('x-oxu-') === 0;
            });
            return names.length ? names.join(' ') : 'none';
        } catch (e) {
            return 'unreadable';
        }
    }

    function socket(url, then) {
        var opened;
        try {
            opened = new WebSocket(url);
        } catch (e) {
            then(e.name === 'SecurityError' ? 'refused' : 'threw ' + e.name);
            return;
        }
        opened.onopen = function () { then('opened'); };
        opened.onerror = function () { then('failed'); };
    }

    function serviceWorker(then) {
        if (!navigator.serviceWorker) {
            then('unavailable');
            return;
        }
        navigator.serviceWorker.register('demo-admission-worker.js').then(function () {
            return navigator.serviceWorker.ready;
        }).then(function () { then('registered'); }, function (e) { then('failed: ' + e); });
    }

    function socketsAndWorkers() {
        socket('wss://www.tarsekmirror.com/standin/echo', function (outside) {
            console.log(demo.note('demo: WebSocket to a host outside the service ' + outside));
            socket('wss://' + location.host + '/wendax/standin/echo', function (signed) {
                console.log(demo.note('demo: WebSocket to a signed path ' + signed));
                serviceWorker(function (registration) {
                    console.log(demo.note('demo: service worker ' + registration));
                    done();
                });
            });
        });
    }

    get('https://www.tarsekmirror.com/standin/echo', function (outside) {
        console.log(demo.note('demo: XHR to a host outside the service answered status ' + outside.status));
        get('/wendax/standin/echo', function (signed) {
            console.log(demo.note('demo: XHR to a signed path answered ' + signed.status + ', signing headers: ' +
                                  signingHeaders(signed)));
            get('/wendax/standin/redirect-outside', function (redirected) {
                console.log(demo.note('demo: XHR redirected outside the service answered status ' + redirected.status));
                socketsAndWorkers();
            });
        });
    });
});
