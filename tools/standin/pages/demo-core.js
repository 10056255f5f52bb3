// What the client's "Core" module gives the page: the client's version and time since start, the
// locale, service domain and feature flags the page chooses, the customer the page signs in, a
// link opened on the desktop, and authentication cookies set through "AuthCookies" that the
// page's next request carries to the service (the stand-in echoes the cookies it received).
demo.step('core', function (done) {
    'use strict';
    var core = typeof Native === 'object' ? Native.Core : null;
    if (!core || !core.AuthCookies) {
        console.log(demo.note('demo: no Core module on this page'));
        done();
        return;
    }

    var nested = Object.keys(core).filter(function (key) {
        return typeof core[key] === 'object' && core[key] !== null && typeof core[key].connect !== 'function';
    });
    console.log(demo.note('demo: Core holds ' + nested.join(' ')));
    console.log(demo.note('demo: Core says version ' + Native.SystemLib.vorlynVersion() + ', started ' +
                          (/^\d+$/.test(core.timeSinceAppStart()) ? 'a counted number of' : 'an unknown number of') +
                          ' milliseconds ago, GPU rendering ' + core.gpuRenderingEnabled));

    core.startUpDomain(location.hostname);
    core.changeLanguage('en_US');
    console.log(demo.note('demo: Core took the locale en_US and the service domain ' + location.hostname));
    var features = {LYRICS_FEATURE_ID: true, DISCOVER_ARTIST: false, SHOW_NUVEX_UX_ID: true, NOT_A_FEATURE: true};
    core.setAvailableFeatures(features);
    console.log(demo.note('demo: Core took the features ' + JSON.stringify(features)));
    var customer = {id: 'TSKDEMOCUSTOMER1', marketplace: 'TSKDEMOMARKET1', did: 'demo-device-1',
                    premiumAccount: true, nuvexMusicEligible: false, maxTrackCount: '250'};
    core.setCustomerInfo(customer);
    console.log(demo.note('demo: Core took the customer ' + JSON.stringify(customer)));
    // The upload queue loads the customer's stored queue now: the view shows it once loaded.
    demo.draw(function (view) { view.followQueue(); });
    core.openUrlInBrowser('https://www.tarsek.com/gp/help/core?from=demo');

    // The session cookie's value is not ASCII: it must reach the service as its UTF-8 bytes.
    var cookies = [
        {name: 'tsk-session', value: 'd\u00e9mo-1', domain: location.hostname, path: '/', secure: true, httpOnly: true},
        {name: 'tsk-remember', value: 'yes', domain: location.hostname, path: '/', expires: 'Wed, 09 Jun 2038 10:18:14 GMT'}
    ];
    var elsewhere = [{name: 'tsk-elsewhere', value: 'no', domain: 'tarsekmirror.com', path: '/'}];
    var answers = [];
    core.AuthCookies.signalAuthCookiesSet.connect(function (status) {
        answers.push(status);
        if (answers.length === 1) {
            core.AuthCookies.setAuthCookies('https://' + location.hostname + '/', elsewhere);
            return;
        }
        if (answers.length !== 2)
            return;
        console.log(demo.note('demo: AuthCookies accepted the service\'s cookies: ' + answers[0] +
                              ', one for another domain: ' + answers[1]));
        var request = new XMLHttpRequest();
        request.open('GET', '/standin/cookies');
        request.onload = function () {
            var received = JSON.parse(request.responseText).cookies;
            console.log(demo.note('demo: the service received tsk-session=' + received['tsk-session'] + ' (' +
                                  encodeURIComponent(received['tsk-session']) + '), tsk-remember=' +
                                  received['tsk-remember'] + ', tsk-elsewhere=' + received['tsk-elsewhere']));
            done();
        };
        request.onerror = function () {
            console.error(demo.note('demo: Error, the cookie echo failed with status ' + request.status));
            done();
        };
        request.send();
    });
    core.AuthCookies.setAuthCookies('https://' + location.hostname + '/', cookies);
});
