// What the client's "Nuvex" module gives the page: a catalogue object for each album, playlist,
// artist, landing page, search and browse list the page asks for, one object per id until the
// page releases it. The browser's catalogue models fill the album, artist and search objects, the
// browse lists and the recommended and playlist landing pages from the stand-in's compartments
// (their named answers, scripted here) and its artist explorer, and the popular page from the
// stand-in's top lists. The step shows the module's functions, the reuse of objects, an album's
// and an artist's details and the popular page as they fill, a search with the see-all list of its
// playlists, the recommended and playlist landing pages' sections, a refused call and a release.
demo.step('nuvex', function (done) {
    'use strict';
    var nuvex = typeof Native === 'object' ? Native.Nuvex : null;
    if (!nuvex || typeof nuvex.getAlbum !== 'function') {
        console.log(demo.note('demo: no Nuvex module on this page'));
        done();
        return;
    }
    function script(name, answer, then) {
        var request = new XMLHttpRequest();
        request.open('POST', '/standin/script/' + name + '?header=' + encodeURIComponent('Cache-Control:max-age = 3600') +
                             '&answer=' + encodeURIComponent(answer));
        request.onload = then;
        request.onerror = then;
        request.send('');
    }
    // Each section's title and how many items it holds.
    function counted(object) {
        return (object.sections || []).map(function (section) {
            return section ? section.title + ' (' + (section.items || []).length + ')' : '?';
        }).join(', ');
    }
    // The recommended and playlist landing pages once filled (or after 15 seconds).
    function landingPages(then) {
        var recommended = nuvex.getRecommended();
        var playlists = nuvex.getPlaylistLanding();
        var deadline = Date.now() + 15000;
        (function poll() {
            var cloud = playlists.sections && playlists.sections[3];
            var filled = recommended.state === 'loaded' && playlists.state === 'loaded' && cloud && cloud.items &&
                         cloud.items.length;
            if (!filled && Date.now() < deadline) {
                setTimeout(poll, 50);
                return;
            }
            if (!filled)
                console.log(demo.note('demo: Error, the landing pages did not fill'));
            console.log(demo.note('demo: Nuvex recommended ' + recommended.state + ': ' + counted(recommended)));
            console.log(demo.note('demo: Nuvex playlist landing ' + playlists.title + ' ' + playlists.state + ': ' +
                                  counted(playlists)));
            then();
        })();
    }
    function titles(object) {
        return (object.sections || []).map(function (section) { return section ? section.title : '?'; }).join(', ');
    }
    var functions = Object.keys(nuvex).filter(function (key) { return typeof nuvex[key] === 'function'; });
    console.log(demo.note('demo: Nuvex offers ' + functions.length + ' functions: ' + functions.join(' ')));

    function run() {
        var album = nuvex.getAlbum({vuno: 'B0TSKALB01'});
        var again = nuvex.getAlbum({vuno: 'B0TSKALB01'});
        var detail = nuvex.getAlbumDetail({vuno: 'B0TSKALB01'});
        console.log(demo.note('demo: Nuvex album ' + album._id + ': asked again, the same object ' + (again === album) +
                              '; its detail page, the same object ' + (detail === album)));
        var artist = nuvex.getArtistDetail({vuno: 'B0TSKART01', contributorVuno: 'C0TSKART01'});
        var search = nuvex.getSearchResults({keyword: 'n\u00f8rd'});
        var other = nuvex.getSearchResults({keyword: 'jazz'});
        var popular = nuvex.getPopular();
        console.log(demo.note('demo: Nuvex search ' + search._id + ': another keyword, a new object ' + (other !== search) +
                              '; landing page ' + popular._id));

        var deadline = Date.now() + 15000;
        (function poll() {
            var filled = album.album && album.sections && album.sections[0] && album.sections[0].items &&
                         artist.artist && artist.artist.state === 'loaded' && artist.sections &&
                         artist.sections[3] && artist.sections[3].items && popular.state === 'loaded' &&
                         popular.sections.length === 3 && popular.sections.every(function (section) {
                             return section && section.items;
                         }) && other.state === 'loaded' && other.sections[1] && other.sections[1].items &&
                         other.sections[4] && other.sections[4].seeAll;
            if (!filled && Date.now() < deadline) {
                setTimeout(poll, 50);
                return;
            }
            if (!filled) {
                console.log(demo.note('demo: Error, the catalogue objects did not fill'));
            } else {
                console.log(demo.note('demo: Nuvex album ' + album.album.title + ': ' + album.album.tracks.length +
                                      ' tracks of the catalogue, in the library ' + album.album.isInLibrary + '; its detail: ' +
                                      titles(album) + ' (' + album.sections[0].items.length + ' album)'));
                console.log(demo.note('demo: Nuvex artist ' + artist.artist.name + ' ' + artist.artist.state + ': ' +
                                      titles(artist) + '; explorer page of ' + artist.artist.artistInfo.contributorVuno));
                console.log(demo.note('demo: Nuvex popular page ' + popular.currentCategory.name + ' ' + popular.state + ': ' +
                                      popular.sections.map(function (section) {
                                          return section.title + ' (' + section.items.length + ')';
                            }).join(', ') + '; first album "' + popular.sections[0].items[0].title + '"'));
                console.log(demo.note('demo: Nuvex search ' + other.keyword + ' ' + other.state + ': ' +
                                      other.sections.filter(function (section) { return section; }).map(function (section) {
                                          return section.title + ' (' + section.items.length + ' of ' + (section.seeAllCount || 0) + ')';
                            }).join(', ')));
                demo.draw(function (view) {
                    view.showPopular(popular);
                    view.showAlbum(album);
                    view.showArtist(artist);
                    view.showSearch(other);
                });
                seeAll(other.sections[4], function () { landingPages(finish); });
                return;
            }
            landingPages(finish);
        })();
    }
    // The browse list a section's see-all opens: its first page from the section, the rest from the
    // service until the list ends.
    function seeAll(section, then) {
        var list = nuvex.getBrowseData(section.seeAll);
        var deadline = Date.now() + 15000;
        (function poll() {
            var ended = list.state === 'loaded' && list.results.length > 0 && list.results.length === list.count;
            if (!ended && Date.now() < deadline) {
                setTimeout(poll, 50);
                return;
            }
            if (ended)
                demo.draw(function (view) { view.showBrowseList(list); });
            if (ended)
                console.log(demo.note('demo: Nuvex browse list ' + list.title + ' (' + list.browseType + ' of ' + list.itemType +
                                      '): ' + list.results.length + ' results, the first ' + list.results[0].title));
            else
                console.log(demo.note('demo: Error, the browse list did not fill'));
            nuvex.release('Nuvex_BrowseData');
            then();
        })();
    }
    function finish() {
        var refused = 'accepted';
        try {
            nuvex.getArtist({vuno: ''});
        } catch (e) {
            refused = 'refused (' + (e && e.message ? e.message : e) + ')';
        }
        console.log(demo.note('demo: Nuvex artist without a vuno ' + refused + '; album released ' +
                              nuvex.release('B0TSKALB01') + ', released again ' + nuvex.release('B0TSKALB01')));
        nuvex.release('B0TSKART01');
        done();
    }

    script('tamrel-lookup', '200~catalogue-album', function () {
        script('tamrel-getAddToLibraryRecommendations', '200~catalogue-recs', function () {
            script('tamrel-artistDetails', '200~catalogue-artist', function () {
                script('tamrel-search', '200~catalogue-search', function () {
                    script('tamrel-getBrowseRecommendations', '200~catalogue-browse-recs', function () {
                        script('tamrel-genreHierarchy', '200~catalogue-playlist-genres', run);
                    });
                });
            });
        });
    });
});
