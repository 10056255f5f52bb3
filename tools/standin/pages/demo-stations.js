// What the client's "Stations" module gives the page: with the stations features on, the module
// asks the stand-in's compartments for the station catalogue and the recommended stations (the
// stand-in's named answers, scripted here), and the page reads the sections and categories, lists
// the popular artists from A to Z, plays one and dismisses one discovery station.
demo.step('stations', function (done) {
    'use strict';
    var stations = typeof Native === 'object' ? Native.Stations : null;
    if (!stations || !stations.state) {
        console.log(demo.note('demo: no Stations module on this page'));
        done();
        return;
    }
    function titles(list) {
        return list.map(function (item) { return item ? (item.title || item.stationTitle) : '?'; }).join(', ');
    }
    function script(name, answers, then) {
        var query = ['header=' + encodeURIComponent('Cache-Control:max-age = 3600')].concat(
            answers.map(function (answer) { return 'answer=' + encodeURIComponent(answer); }));
        var request = new XMLHttpRequest();
        request.open('POST', '/standin/script/' + name + '?' + query.join('&'));
        request.onload = then;
        request.onerror = then;
        request.send('');
    }
    function report() {
        var sections = stations.categories.list.map(function (section) {
            return section.sectionTitle + ' (' + titles(section.sectionCategories || []) + ')';
        });
        console.log(demo.note('demo: Stations ' + stations.state.state + ': ' + sections.join(', ') + '; recommended ' +
                              titles(stations.recommendedForYou.data.list)));
        stations.changeCategory('popularArtists');
        stations.sortStations('A-Z');
        var artists = stations.stations.list;
        stations.recentlyPlayed.add(artists[0].stationId);
        var offered = stations.discoverArtists.data.list;
        stations.discoverArtists.dismiss(offered[0].stationId);
        console.log(demo.note('demo: Stations lists ' + artists.length + ' popular artists from ' + artists[0].stationTitle +
                              ' to ' + artists[artists.length - 1].stationTitle + ', played ' +
                              titles(stations.recentlyPlayed.data.list) + ', dismissed ' + offered[0].stationTitle));
        demo.draw(function (view) { view.showStations(stations); });
        done();
    }

    script('tamrel-getStationSections', ['200~stations-catalogue'], function () {
        script('tamrel-getStationRecommendations', ['200~stations-recs-1', '200~stations-recs-2'], function () {
            // The features the page turns on are what lets the module ask.
            Native.Core.setAvailableFeatures({LYRICS_FEATURE_ID: true, SHOW_NUVEX_UX_ID: true,
                                              NUVEX_STATIONS_FEATURE_ID: true});
            var deadline = Date.now() + 15000;
            (function poll() {
                var ready = stations.state.state === 'loaded' && stations.recommendedForYou.data.list.length === 5;
                if (ready || Date.now() > deadline)
                    report();
                else
                    setTimeout(poll, 50);
            })();
        });
    });
});
