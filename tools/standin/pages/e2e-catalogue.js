// The catalogue objects end to end, for the client's e2e tests. The start page names the run:
// window.catalogueRun = {restart, landing, recommended, search, renderer}. The page hands the
// stand-in's device credentials to the client, signs a customer in and asks the "Nuvex" module for
// an album's and an artist's details; a first run reports what they show once loaded and releases
// both, a restart reports the album it is shown while the service holds the lookup back, then lets
// the lookup answer. With landing set it opens the popular page instead: a first run reports it
// once loaded, changes its category to Rock and reports it again, a restart reports the page it is
// shown. A recommended run asks for the recommended and playlist landing pages and reports their
// sections once filled, then has its renderer killed ("kill the renderer": the test's program kills
// it and reloads the page); the load after that (the stand-in's "e2e-recommended-load" tells which
// load it is) asks for the recommended page again and reports what the browser's live page shows
// it. A search run searches, opens the songs section's see-all list (its first page from the
// section) and scrolls it to its end, then changes the keyword. A renderer run opens a search and a
// top list, has its renderer killed, and on the reloaded page (which the stand-in's
// "e2e-catalogue-load" tells apart) opens a search and a see-all list again, refreshes the one and
// scrolls the other. One console line per fact ("catalogue: <fact> ..."), ending with
// "catalogue: done".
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
        var shown = [];
        for (var i = 0; i < (object.sections || []).length; ++i) {
            var section = object.sections[i];
            shown.push(section ? section.type + ':' + section.title + ':' + (section.items || []).length : 'none');
        }
        return shown.join(' ');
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
    // The search shows `keyword` loaded, with `count` sections each filled by its own state.
    function loaded(search, keyword, count) {
        var filled = 0;
        for (var i = 0; i < (search.sections || []).length; ++i) {
            if (search.sections[i] && search.sections[i].items && search.sections[i].seeAll)
                ++filled;
        }
        return search.state === 'loaded' && search.keyword === keyword && filled === count;
    }
    // Asks for more until the list holds `count` results; then() with the number of asks.
    function scrollToEnd(list, then) {
        var asks = 0;
        (function more() {
            if (list.results.length >= list.count || asks > 10) {
                then(asks);
                return;
            }
            var had = list.results.length;
            ++asks;
            nuvex.requestMoreData({pageId: 'Nuvex_BrowseData', numItems: 24});
            waitFor('more results', function () { return list.results.length > had; }, more);
        })();
    }

    function searchRun() {
        var search = nuvex.getSearchResults({keyword: 'harbour'});
        waitFor('the search', function () { return loaded(search, 'harbour', 5); }, function () {
            say('search ' + search.keyword + ' ' + sectionsOf(search));
            var songs = search.sections[2];
            var list = nuvex.getBrowseData(songs.seeAll);
            waitFor('the see-all list', function () { return list.state === 'loaded' && list.results.length === 48; },
                    function () {
                        // The section's three songs first, then the service's pages.
                        say('see-all ' + list.browseType + ' ' + list.title + ' ' + list.itemType + ' ' +
                            list.results.length + ' of ' + list.count + ' from ' + list.results[0].title + ', ' +
                            list.results[3].title);
                        scrollToEnd(list, function (asks) {
                            say('scrolled ' + asks + ' to ' + list.results.length + ' of ' + list.count + ' last ' +
                                list.results[list.results.length - 1].title);
                            nuvex.changeKeyword({pageId: 'Nuvex_SearchResults', keyword: 'lights'});
                            waitFor('the new keyword', function () {
                                return loaded(search, 'lights', 2);
                            }, function () {
                                say('keyword ' + search.keyword + ' ' + sectionsOf(search));
                                say('released ' + nuvex.release('Nuvex_BrowseData') + ' ' +
                                    nuvex.release('Nuvex_SearchResults'));
                                setTimeout(function () { say('done'); }, 500);
                            });
                        });
                    });
        });
    }
    function beforeTheKill() {
        var search = nuvex.getSearchResults({keyword: 'harbour'});
        var top = nuvex.getBrowseData({browseType: 'getTop', rankType: 'popularity-rank', itemType: 'album',
                                       categoryId: '0', title: 'Top albums'});
        waitFor('the first page', function () {
            return loaded(search, 'harbour', 5) && top.state === 'loaded' &&
                   top.results.length === 48;
        }, function () {
            say('open ' + search.keyword + ' ' + sectionsOf(search) + '; ' + top.browseType + ' ' + top.results.length);
            say('kill the renderer');
        });
    }
    function afterTheKill() {
        var search = nuvex.getSearchResults({keyword: 'lights'});
        waitFor('the new search', function () { return loaded(search, 'lights', 2); }, function () {
            say('reloaded search ' + search.keyword + ' ' + sectionsOf(search));
            var list = nuvex.getBrowseData(search.sections[4].seeAll);
            waitFor('the new list', function () { return list.state === 'loaded' && list.results.length === 7; },
                    function () {
                        say('reloaded see-all ' + list.browseType + ' ' + list.itemType + ' ' + list.results.length +
                            ' of ' + list.count);
                        nuvex.refresh('Nuvex_SearchResults');
                        waitFor('the refreshed search', function () { return loaded(search, 'lights', 5); },
                                function () {
                            say('refreshed ' + sectionsOf(search) + ' for ' + search.sections[2].seeAll.keyword);
                            nuvex.requestMoreData({pageId: 'Nuvex_BrowseData', numItems: 24});
                            // The results and the list's new offset come in two updates: wait for both.
                            waitFor('more results', function () {
                                return list.results.length > 7 && list.offset === list.results.length;
                            }, function () {
                                say('more ' + list.browseType + ' ' + list.results.length + ' offset ' + list.offset);
                                say('done');
                            });
                        });
                    });
        });
    }
    function rendererRun() {
        get('/standin/scripted/e2e-catalogue-load?answer=200:first&answer=200:again', function (load) {
            say('load ' + load);
            if (load === 'again')
                afterTheKill();
            else
                beforeTheKill();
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
                say('kill the renderer');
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
        var runs = run.landing ? [landingFirstRun, landingRestart] : [firstRun, restart];
        setTimeout(run.search ? searchRun : run.renderer ? rendererRun : run.recommended ? recommendedRun :
                   runs[run.restart ? 1 : 0], 300);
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
