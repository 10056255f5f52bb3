// The cloud library's step of the demo: "MediaLib"'s "Fingerprinter" says what it fingerprints and
// fingerprints the stand-in's music track (fetched through "NetworkLib"'s "HTTP") and a missing
// file, one result a batch; then "Wendax" refuses a call without its callback and counts the
// user's cloud library twice at once, each answer reaching its own callback (a refusal when nobody
// is signed in, as without the core step).
demo.step('wendax', function (done) {
    'use strict';
    var fingerprinter = Native.MediaLib.Fingerprinter;
    var http = Native.NetworkLib.HTTP;
    console.log(demo.note('demo: Fingerprinter fingerprints ' + fingerprinter.getSupportedExtensions().join(' ')));

    function describe(entry) {
        var name = entry.path.split('/').pop();
        if (entry.error)
            return name + ' gave no fingerprint: ' + entry.error;
        return name + ' gave ' + Object.keys(entry).filter(function (key) { return key !== 'path'; }).sort()
            .map(function (type) { return type + ' of ' + entry[type].length + ' characters'; }).join(', ');
    }

    function count() {
        try {
            Native.Wendax.getLibraryCounts(['TRACKS']);
            console.error(demo.note('demo: Error, Wendax took a call without its callback'));
        } catch (e) {
            console.log(demo.note('demo: Wendax refused a call without its callback: ' + e.message));
        }
        var answers = 0;
        function answered(types) {
            return function (result) {
                console.log(demo.note('demo: Wendax counted ' + types + ': ' + JSON.stringify(result)));
                demo.draw(function (view) { view.showCounts(types, result); });
                answers += 1;
                if (answers === 2)
                    done();
            };
        }
        Native.Wendax.getLibraryCounts(['TRACKS', 'IMPORTED_TRACKS'], answered('TRACKS and IMPORTED_TRACKS'));
        Native.Wendax.getLibraryCounts(['PURCHASED_TRACKS'], answered('PURCHASED_TRACKS'));
    }

    function fingerprint(file) {
        function onBatch(batch) {
            batch.forEach(function (entry) { console.log(demo.note('demo: Fingerprinter: ' + describe(entry))); });
        }
        function onSuccess(files) {
            console.log(demo.note('demo: Fingerprinter fingerprinted ' + files + ' of 2 files'));
            fingerprinter.batchUpdate.disconnect(onBatch);
            fingerprinter.success.disconnect(onSuccess);
            count();
        }
        fingerprinter.batchUpdate.connect(onBatch);
        fingerprinter.success.connect(onSuccess);
        fingerprinter.fingerprintFiles([file, file + '.missing'], ['CMX', 'NANO'], 1);
    }

    var download = http.downloadFile('https://' + location.host + '/standin/tracks/music.mp3', 'demo-downloads/music.mp3');
    http.success.connect(function (id, result) {
        if (id !== download)
            return;
        demo.musicFile = result.savedFile;  // the upload step takes it too
        fingerprint(result.savedFile);
    });
    http.failure.connect(function (id, error) {
        if (id !== download)
            return;
        console.error(demo.note('demo: Error, the music track did not download: ' + error.type));
        count();
    });
});
