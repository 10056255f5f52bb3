// The stations module end to end, for the client's e2e tests. The start page names the run:
// window.stationsRun = {customer, wait, act}. The page hands the stand-in's device credentials to
// the client (so its requests are signed), chooses locale and domain, signs the customer in, turns
// the stations features on and waits for what the run expects: "catalogue",
// the catalogue loaded (and, for a run that acts, the two pages of recommendations), or "stored",
// the catalogue, the history and the first recommendation page restored. A run that acts then
// changes the category, plays two stations and dismisses two discovery stations. The page reports
// what the module shows, one console line per fact ("stations: <customer> <fact> ..."), and ends
// with "stations: done".
(function () {
    'use strict';
    var run = window.stationsRun;
    var core = Native.Core, stations = Native.Stations;

    function say(text) {
        console.log('stations: ' + text);
    }
    function keys(list) {
        return '[' + list.map(function (station) {
            return station === undefined ? 'undefined' : station.stationId;
        }).join(',') + ']';
    }
    // Calls then() once test() holds, or after 20 seconds with an error line.
    function waitFor(what, test, then) {
        var deadline = Date.now() + 20000;
        (function poll() {
            if (test()) {
                then();
            } else if (Date.now() > deadline) {
                say('Error, ' + what + ' did not come');
                then();
            } else {
                setTimeout(poll, 20);
            }
        })();
    }
    function loaded() {
        return stations.state.state === 'loaded';
    }
    function report(customer) {
        say(customer + ' state ' + stations.state.state);
        say(customer + ' sections ' + stations.categories.list.map(function (section) {
            return section.sectionTitle + ':' + (section.sectionCategories || []).map(function (category) {
                return category === undefined ? 'undefined' : category.categoryId;
            }).join('+');
        }).join(' '));
        say(customer + ' history ' + keys(stations.recentlyPlayed.data.list));
        say(customer + ' discovery ' + keys(stations.discoverArtists.data.list));
        say(customer + ' recommended ' + keys(stations.recommendedForYou.data.list));
    }
    function act(customer) {
        stations.changeCategory('popularArtists');
        say(customer + ' changed to ' + stations.categories.currentCategoryId + ' ' + keys(stations.stations.list));
        stations.recentlyPlayed.add('tsk-artist-basalt');
        stations.recentlyPlayed.addBySeedId('G03');
        var offered = stations.discoverArtists.data.list;
        var dismissed = [offered[0], offered[1]];
        dismissed.forEach(function (station) { stations.discoverArtists.dismiss(station.stationId); });
        say(customer + ' dismissed ' + keys(dismissed));
    }

    var expected = {
        catalogue: run.act ? function () { return loaded() && stations.recommendedForYou.data.list.length === 5; }
                           : loaded,
        stored: function () {
            return loaded() && stations.recentlyPlayed.data.list.length > 0 &&
                   stations.recommendedForYou.data.list.length > 0;
        }
    }[run.wait];
    function start() {
        core.startUpDomain(location.hostname);
        core.changeLanguage('en_US');
        core.setCustomerInfo({id: run.customer, marketplace: 'TSKE2EMARKET01', did: 'e2e-device-1',
                              premiumAccount: true, nuvexMusicEligible: true, maxTrackCount: 0});
        core.setAvailableFeatures({SHOW_NUVEX_UX_ID: true, NUVEX_STATIONS_FEATURE_ID: true});
        waitFor(run.wait, expected, function () {
            if (run.act)
                act(run.customer);
            report(run.customer);
            say('done');
        });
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
