// The remote library scan's step of the demo: the page has "MediaLib" scan the stand-in's listing
// of 250 tracks in batches of 100, acknowledges each batch and prints its size and, for the first,
// a sample track; then a listing whose second track has a field too many, which ends in the
// failure alone.
demo.step('remote-scan', function (done) {
    'use strict';
    var handler = Native.MediaLib.RemoteLibraryScanHandler;
    var base = 'https://' + location.host + '/standin/scripted/';
    var scans = [
        {name: 'listing', url: base + 'demo-listing?answer=csv:rows-250', batchSize: 100},
        {name: 'damaged listing', url: base + 'demo-damaged?answer=csv:rows-3,extra-2', batchSize: 100}
    ];
    var current = 0;

    function onBatch(tracks, finish, batchId) {
        console.log(demo.note('demo: remote scan of the ' + scans[current].name + ' batch ' + batchId + ' holds ' +
                              tracks.length + ' tracks' + (finish ? ', the last' : '')));
        if (batchId === 1 && tracks.length > 0)
            console.log(demo.note('demo: remote scan sample track ' + JSON.stringify(tracks[0])));
        handler.scanBatchProcessed(batchId);
    }
    function onFailure(message) {
        console.log(demo.note('demo: remote scan of the ' + scans[current].name + ' failed with ' + message));
        next();
    }
    function onComplete() {
        console.log(demo.note('demo: remote scan of the ' + scans[current].name + ' complete'));
        next();
    }
    function next() {
        current += 1;
        if (current < scans.length) {
            start();
            return;
        }
        handler.signalSendScanResponse.disconnect(onBatch);
        handler.signalSendScanErrorResponse.disconnect(onFailure);
        handler.signalCurrentScanComplete.disconnect(onComplete);
        done();
    }
    function start() {
        var scan = scans[current];
        console.log(demo.note('demo: remote scan of the ' + scan.name + ' started ' +
                              handler.scanRemoteLibrary({url: scan.url, batchSize: scan.batchSize})));
    }

    handler.signalSendScanResponse.connect(onBatch);
    handler.signalSendScanErrorResponse.connect(onFailure);
    handler.signalCurrentScanComplete.connect(onComplete);
    start();
});
