// What the client lets the page load: a host outside the service is refused before anything
// leaves (the page sees status 0), a path of the service that the client signs arrives signed only
// when the client holds device credentials (the demo's profile holds none), and a redirect of such
// a load to a host outside the service is cancelled.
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

    get('https://www.tarsekmirror.com/standin/echo', function (outside) {
        console.log(demo.note('demo: XHR to a host outside the service answered status ' + outside.status));
        get('/wendax/standin/echo', function (signed) {
            console.log(demo.note('demo: XHR to a signed path answered ' + signed.status + ', signing headers: ' +
                                  signingHeaders(signed)));
            get('/wendax/standin/redirect-outside', function (redirected) {
                console.log(demo.note('demo: XHR redirected outside the service answered status ' + redirected.status));
                done();
            });
        });
    });
});
