// What the client's "LyricsAPI" module gives the page: lyrics of three tracks, one callback per
// track, from the service through the browser's "lyrics" scheme; the same tracks again, from the
// browser's lyrics cache without asking the service; and after a removal, the removed track from
// the service again. The page counts the lyrics service's requests through the stand-in's record.
// Runs after the "core" step, which gives the service domain and the customer, and the "network"
// step, which hands the browser the device credentials its lyrics requests are signed with.
demo.step('lyrics', function (done) {
    'use strict';
    var lyrics = typeof Native === 'object' ? Native.LyricsAPI : null;
    if (!lyrics || typeof lyrics.getLyrics !== 'function') {
        console.log(demo.note('demo: no LyricsAPI module on this page'));
        done();
        return;
    }
    var market = 'TSKDEMOMARKET1';
    var tracks = [{vuno: 'B0TSKLYR01', marketplaceId: market}, {vuno: 'B0TSKLYR02', marketplaceId: market},
                  {vuno: 'B0TSKLYR03', marketplaceId: market}];

    // Calls `then` with the lines heard once `count` callbacks came, and the lyrics in the order heard.
    function ask(list, count, then) {
        var heard = [];
        var texts = [];
        lyrics.getLyrics(list, function (vuno, marketplaceId, json) {
            var text;
            try {
                text = JSON.parse(json).lyrics;
            } catch (e) {
                text = 'unreadable ' + json;
            }
            heard.push(vuno + ' (' + text + ')');
            texts.push({vuno: vuno, lyrics: text});
            if (heard.length === count)
                then(heard.sort().join(', '), texts);
        });
    }
    function serviceRequests(then) {
        var request = new XMLHttpRequest();
        request.open('GET', '/standin/received/lyrics');
        request.onload = function () { then(JSON.parse(request.responseText).length); };
        request.onerror = function () { then('unknown'); };
        request.send();
    }

    ask(tracks, 3, function (first, texts) {
        serviceRequests(function (afterFirst) {
            demo.draw(function (view) {
                view.showLyrics(texts, 'from the lyrics service, ' + afterFirst + ' request for the three tracks');
            });
            console.log(demo.note('demo: LyricsAPI gave ' + first + '; the lyrics service had ' + afterFirst + ' request'));
            ask(tracks, 3, function (again) {
                serviceRequests(function (afterAgain) {
                    console.log(demo.note('demo: LyricsAPI asked again gave ' + again.split(', ').length +
                                          ' tracks; the lyrics service still had ' + afterAgain + ' request'));
                    lyrics.removeLyrics([tracks[0]]);
                    ask([tracks[0]], 1, function (removed) {
                        serviceRequests(function (afterRemoval) {
                            console.log(demo.note('demo: LyricsAPI after a removal gave ' + removed +
                                                  '; the lyrics service had ' + afterRemoval + ' requests'));
                            done();
                        });
                    });
                });
            });
        });
    });
});
