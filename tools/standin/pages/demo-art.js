// What the client's album-art cache gives the page: an image load that names a cache key and a
// size is answered by the browser with the picture scaled to that size (smaller than the picture
// the service holds) and marked to be kept for a year; the page counts how often the service was
// asked for the picture. Run again after a restart, the picture comes from the cache's file.
// Last, the art a scan of the music folder staged for the album "Saltglass Rooms" of ID3 Assembly
// of the end-to-end test's tracks is asked for under its local key, in place of the
// service's placeholder: held when the scan found it.
demo.step('art', function (done) {
    'use strict';
    var picture = '/standin/art/demo-cover.jpg';

    function load(url, then) {
        var request = new XMLHttpRequest();
        request.open('GET', url);
        request.onload = function () { then(request); };
        request.onerror = function () { then(request); };
        request.send();
    }

    load(picture, function (original) {
        var originalLength = Number(original.getResponseHeader('Content-Length'));
        load(picture + '?vorlyn-cache-key=demo-cover&vorlyn-width=300&vorlyn-height=300', function (art) {
            var length = Number(art.getResponseHeader('Content-Length'));
            load('/standin/received/art', function (received) {
                var asked = JSON.parse(received.responseText)[picture];
                console.log(demo.note('demo: art answered ' + art.status + ' ' + art.getResponseHeader('Content-Type') + ', ' +
                                      (length > 0 && length < originalLength ? 'smaller than' : 'not smaller than') +
                                      ' the service\'s picture, kept for ' + art.getResponseHeader('Cache-Control') +
                                      '; the service was asked for it ' + asked + ' times'));
                var local = '/standin/art/no-image.png?vorlyn-cache-key=' +
                            encodeURIComponent('ID3 ASSEMBLY-SALTGLASS ROOMS-local');
                load(local, function (staged) {
                    var bytes = Number(staged.getResponseHeader('Content-Length'));
                    console.log(demo.note('demo: art staged from the music folder for Saltglass Rooms: ' +
                                          (bytes > 0 ? 'held (' + staged.status + ' ' + staged.getResponseHeader('Content-Type') + ')'
                                                     : 'not held')));
                    done();
                });
            });
        });
    });
});
