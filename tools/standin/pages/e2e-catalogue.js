// The catalogue objects end to end, for the client's e2e tests. The start page names the run:
// window.catalogueRun = {restart, landing}. The page hands the stand-in's device credentials to the
// client, signs a customer in and asks the "Nuvex" module for an album's and an artist's details;
// a first run reports what they show once loaded and releases both, a restart reports the album it
// is shown while the service holds the lookup back, then lets the lookup answer. With landing set
// it opens the popular page instead: a first run reports it once loaded, changes its category to
// Rock and reports it again, a restart reports the page it is shown. One console line per fact
// ("catalogue: <fact> ..."), ending with "catalogue: done".
(function () {
    'use strict';
    var run = window.catalogueRun;
    var nuvex = Native.Nuvex;

    function say(text) {
        console.log('catalogue: ' + text);
    }
    // Calls then() once test() holds, or after 20 seconds with an error line.
    function waitFor(what, test, then) {
        var deadline = Date.now() + 20000;
        (function poll() {
            var ok = false;
            try { ok = test(); } catch (e) { ok = false; }
            if (ok) {
                then();
            } else if (Date.now() > deadline) {
                say('Error, ' + what + ' did not come');
                then();
            } else {
                setTimeout(poll, 20);
            }
        })();
    }
    function sectionsOf(object) {
        return (object.sections || []).map(function (section) {
            return section ? section.type + ':' + section.title + ':' + (section.items || []).length : 'none';
        }).join(' ');
    }
    function post(path, then) {
        var request = new XMLHttpRequest();
        request.open('POST', path);
        request.onload = then;
        request.onerror = then;
        request.send('');
    }

    function firstRun() {
        var album = nuvex.getAlbumDetail({vuno: 'B0TSKALB01'});
        var artist = nuvex.getArtistDetail({vuno: 'B0TSKART01', contributorVuno: 'C0TSKART01'});
        waitFor('the album', function () {
            return album.album && album.sections && album.sections[0] && album.sections[0].items;
        }, function () {
            say('album ' + album.album.title + ' tracks ' + album.album.tracks.map(function (track) {
                return track.vuno;
            }).join(',') + ' inLibrary ' + album.album.isInLibrary);
            say('album sections ' + sectionsOf(album));
            waitFor('the artist', function () {
                return artist.artist.state === 'loaded' && artist.sections.length === 4 &&
                       artist.sections[3] && artist.sections[3].items;
            }, function () {
                say('artist ' + artist.artist.state + ' ' + artist.artist.name + ' info ' +
                    (artist.artist.artistInfo ? artist.artist.artistInfo.contributorVuno : 'none'));
                say('artist sections ' + sectionsOf(artist));
                say('released ' + nuvex.release('B0TSKALB01') + ' ' + nuvex.release('B0TSKART01'));
                album = null;
                artist = null;
                // A short while for the releases to reach the browser.
                setTimeout(function () { say('done'); }, 500);
            });
        });
    }
    function restart() {
        var album = nuvex.getAlbum({vuno: 'B0TSKALB01'});
        waitFor('the stored album', function () { return album.album; }, function () {
            say('stored album ' + album.album.title + ' tracks ' + album.album.tracks.length);
            post('/standin/cue/e2e-lookup', function () {
                waitFor('the looked-up album', function () { return album.album.title === 'Harbour Lights'; },
                        function () {
                            say('looked up ' + album.album.title);
                            say('done');
                        });
            });
        });
    }
    function filled(page) {
        return page.state === 'loaded' && page.sections.length === 3 && page.sections.every(function (section) {
            return section && section.items && section.items.length > 0;
        });
    }
    // "<category> <state>: <type>:<title>:<count> ...; first <first album's title>"
    function describe(page) {
        return page.currentCategory.name + ' ' + page.state + ': ' + page.sections.map(function (section) {
            return section.type + ':' + section.title + ':' + section.items.length;
        }).join(' ') + '; first ' + page.sections[0].items[0].title;
    }
    function landingFirstRun() {
        var popular = nuvex.getPopular();
        waitFor('the popular page', function () { return filled(popular) && popular.categories; }, function () {
            say('popular ' + describe(popular));
            say('categories ' + popular.categories.map(function (category) {
                return category.name + '=' + category.id;
            }).join(' '));
            say('changed ' + nuvex.changeCategory({pageId: 'Nuvex_Popular', categoryId: '12'}));
            waitFor('the Rock lists', function () {
                return popular.currentCategory.id === '12' && filled(popular) &&
                       popular.sections[0].items[0].title.indexOf('of node 12') > 0;
            }, function () {
                say('rock ' + describe(popular));
                say('done');
            });
        });
    }
    function landingRestart() {
        var popular = nuvex.getPopular();
        waitFor('the stored category', function () { return filled(popular); }, function () {
            say('restarted ' + describe(popular));
            say('done');
        });
    }
    function start() {
        Native.Core.startUpDomain(location.hostname);
        Native.Core.changeLanguage('en_US');
        Native.Core.setCustomerInfo({id: 'TSKE2ECUSTOMER1', marketplace: 'TSKE2EMARKET01', did: 'e2e-device-1',
                                     premiumAccount: true, nuvexMusicEligible: true, maxTrackCount: 0});
        Native.Core.setAvailableFeatures({SHOW_NUVEX_UX_ID: true});
        // The customer reaches the browser process before the first request.
        var runs = run.landing ? [landingFirstRun, landingRestart] : [firstRun, restart];
        setTimeout(runs[run.restart ? 1 : 0], 300);
    }

    var registration = new XMLHttpRequest();
    registration.open('GET', '/standin/device-registration');
    registration.onload = function () {
        var device = registration.status === 200 ? JSON.parse(registration.responseText) : {};
        Native.NetworkLib.DeviceAuth.saveDeviceCredentials(device.oxuToken || '', device.signingKey || '');
        start();
    };
    registration.onerror = function () {
        say('Error, no device registration');
        start();
    };
    registration.send();
})();
