// What the client's "Nuvex" module gives the page: a catalogue object for each album, playlist,
// artist, landing page, search and browse list the page asks for, one object per id until the
// page releases it. The browser's catalogue models that fill these objects are not built yet, so
// the objects keep what they were made with; the step shows the module's functions, the reuse and
// release of objects, and a refused call.
demo.step('nuvex', function (done) {
    'use strict';
    var nuvex = typeof Native === 'object' ? Native.Nuvex : null;
    if (!nuvex || typeof nuvex.getAlbum !== 'function') {
        console.log('demo: no Nuvex module on this page');
        done();
        return;
    }
    var functions = Object.keys(nuvex).filter(function (key) { return typeof nuvex[key] === 'function'; });
    console.log('demo: Nuvex offers ' + functions.length + ' functions: ' + functions.join(' '));

    var album = nuvex.getAlbum({vuno: 'B0TSKALB01'});
    var again = nuvex.getAlbum({vuno: 'B0TSKALB01'});
    var detail = nuvex.getAlbumDetail({vuno: 'B0TSKALB01'});
    console.log('demo: Nuvex album ' + album._id + ': asked again, the same object ' + (again === album) +
                '; its detail page, the same object ' + (detail === album));
    var search = nuvex.getSearchResults({keyword: 'n\u00f8rd'});
    var other = nuvex.getSearchResults({keyword: 'jazz'});
    console.log('demo: Nuvex search ' + search._id + ': another keyword, a new object ' + (other !== search) +
                '; landing page ' + nuvex.getPopular()._id);

    var refused = 'accepted';
    try {
        nuvex.getArtist({vuno: ''});
    } catch (e) {
        refused = 'refused (' + (e && e.message ? e.message : e) + ')';
    }
    console.log('demo: Nuvex artist without a vuno ' + refused + '; album released ' + nuvex.release('B0TSKALB01') +
                ', released again ' + nuvex.release('B0TSKALB01'));
    done();
});
