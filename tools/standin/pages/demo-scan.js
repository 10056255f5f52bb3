// The local library scan: the page scans the default music folder and the iTunes library (when
// there is one) through "MediaLib"'s "MediaScanHandler" in batches of two, acknowledges each
// batch, prints what it found and the scan's report, then scans again: nothing changed, so only
// the playlists and the report come.
demo.step('scan', function (done) {
    'use strict';
    var handler = Native.MediaLib.MediaScanHandler;
    var folder = Native.MediaLib.defaultMusicPath();
    var request = {nameSpace: 'demo', source: [folder, 'iTunes'], batchSizes: [2], extension: ['mp3', 'm4a', 'flac', 'ogg']};
    var scans = [];
    var current;
    function fileName(path) {
        return path.split('/').pop();
    }
    function onBatch(records, finish, id) {
        current.batches += 1;
        records.forEach(function (record) {
            if (record.objectType === 'report') current.report = record;
            else if (record.objectType === 'playlist') current.playlists.push(record);
            else current.tracks.push(record);
        });
        console.log(demo.note('demo: scan batch ' + id + ' holds ' + records.length + ' records' +
                              (finish ? ', the last' : '')));
        handler.localMediaScanBatchProcessed(id);
    }
    function onError(message) {
        console.error(demo.note('demo: Error, the scan reported ' + message));
    }
    function onComplete() {
        var scan = current;
        scan.tracks.map(function (track) {
            return "'" + track.title + "' by " + (track.artist || 'nobody') + ' (' + fileName(track.path) + ', ' +
                   track.source.split('/').pop() + ')';
        }).concat(scan.playlists.map(function (playlist) {
            return "playlist '" + playlist.name + "' of " + playlist.songs.length + ' songs (' + playlist.source + ')';
        })).sort().forEach(function (line) {
            console.log(demo.note('demo: scan ' + scans.length + ' found ' + line));
        });
        console.log(demo.note('demo: scan ' + scans.length + ' ended after ' + scan.batches + ' batches, report ' +
                              JSON.stringify(scan.report)));
        if (scans.length === 1) {
            demo.draw(function (view) { view.showLibrary(scan.tracks, scan.report); });
            setTimeout(start, 0);
            return;
        }
        finish();
    }
    function finish() {
        handler.signalSendScanLocalMediaResponse.disconnect(onBatch);
        handler.signalSendScanLocalMediaErrorResponse.disconnect(onError);
        handler.signalCurrentLocalMediaScanComplete.disconnect(onComplete);
        done();
    }
    function start() {
        current = {batches: 0, tracks: [], playlists: [], report: null};
        scans.push(current);
        var started = handler.scanLocalMedia(request);
        console.log(demo.note('demo: scan ' + scans.length + ' of ' + folder + ' started ' + started));
        if (!started) {
            console.error(demo.note('demo: Error, the scan did not start'));
            finish();
        }
    }
    handler.signalSendScanLocalMediaResponse.connect(onBatch);
    handler.signalSendScanLocalMediaErrorResponse.connect(onError);
    handler.signalCurrentLocalMediaScanComplete.connect(onComplete);
    start();
});
