// The catalogue objects end to end, for the client's e2e tests. The start page names the run:
// window.catalogueRun = {restart, recommended}. The page hands the stand-in's device credentials to the
// client, signs a customer in and asks the "Nuvex" module for an album's and an artist's details; a
// first run reports what they show once loaded and releases both, a restart reports the album it is
// shown while the service holds the lookup back, then lets the lookup answer. A recommended run asks
// for the recommended and playlist landing pages and reports their sections once filled, then asks
// for its renderer to be ended (the test's client kills it and loads the page again); the load
// after that (the stand-in's scripted answers of "e2e-recommended-load" tell which load it is) asks
// for the recommended page again and reports what the browser's live page shows it. One console
// line per fact ("catalogue: <fact> ..."), ending with "catalogue: done".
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
    // Whether each of the first `count` sections holds items.
    function sectionsFilled(object, count) {
        var sections = object.sections || [];
        if (sections.length !== count)
            return false;
        for (var i = 0; i < count; ++i)
            if (!sections[i] || !sections[i].items || !sections[i].items.length)
                return false;
        return true;
    }
    function get(path, then) {
        var request = new XMLHttpRequest();
        request.open('GET', path);
        request.onload = function () { then(request.status === 200 ? request.responseText : ''); };
        request.onerror = function () { then(''); };
        request.send();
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
    function recommendedFirstLoad() {
        var recommended = nuvex.getRecommended();
        var landing = nuvex.getPlaylistLanding();
        waitFor('the recommended page', function () {
            return recommended.state === 'loaded' && sectionsFilled(recommended, 3);
        }, function () {
            say('recommended ' + recommended.title + ' ' + recommended.state + ' ' + sectionsOf(recommended));
            waitFor('the playlist landing page', function () {
                return landing.state === 'loaded' && sectionsFilled(landing, 4);
            }, function () {
                say('playlist landing ' + landing.title + ' ' + landing.state + ' ' + sectionsOf(landing));
                say('genre cloud ' + landing.sections[3].items.map(function (entry) {
                    return entry.name + '/' + entry.id.genreType;
                }).join(' '));
                say('end my renderer');
            });
        });
    }
    function recommendedReload() {
        var recommended = nuvex.getRecommended();
        waitFor('the recommended page again', function () {
            return recommended.state === 'loaded' && sectionsFilled(recommended, 3);
        }, function () {
            say('recommended again ' + recommended.state + ' ' + sectionsOf(recommended));
            say('done');
        });
    }
    function recommendedRun() {
        get('/standin/scripted/e2e-recommended-load?answer=200:first&answer=200:again', function (load) {
            (load === 'again' ? recommendedReload : recommendedFirstLoad)();
        });
    }
    function start() {
        Native.Core.startUpDomain(location.hostname);
        Native.Core.changeLanguage('en_US');
        Native.Core.setCustomerInfo({id: 'TSKE2ECUSTOMER1', marketplace: 'TSKE2EMARKET01', did: 'e2e-device-1',
                                     premiumAccount: true, nuvexMusicEligible: true, maxTrackCount: 0});
        Native.Core.setAvailableFeatures({SHOW_NUVEX_UX_ID: true});
        // The customer reaches the browser process before the first request.
        setTimeout(run.recommended ? recommendedRun : run.restart ? restart : firstRun, 300);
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
