// The upload queue's step of the demo: "Upload" shows its queue, refuses a call with the wrong
// arguments, takes the music track the cloud library's step downloaded and answers with its counts;
// the page then prints each state the track goes through until the cloud library has taken it in
// (uploaded or matched) or the chain ended. The object-id lookup that follows runs on in the
// background.
demo.step('upload', function (done) {
    'use strict';
    var upload = Native.Upload;
    var file = demo.musicFile;
    var ends = ['UploadSuccess', 'MatchSuccess', 'TrackSuccessful', 'DuplicateFound', 'UploadErrorState', 'Canceled'];
    console.log(demo.note('demo: Upload status ' + upload.status.value + ', ' + upload.queue.list.length + ' queued, ' +
                          upload.queue.simultaneousUploads + ' at once, paused ' + upload.queue.paused));
    try {
        upload.addTracks(file);
        console.error(demo.note('demo: Error, Upload took addTracks with one argument'));
    } catch (e) {
        console.log(demo.note('demo: Upload refused addTracks with one argument: ' + e.message));
    }
    if (!file) {
        console.error(demo.note('demo: Error, there is no music track to upload'));
        done();
        return;
    }

    var seen = [];
    function queued() {
        return upload.queue.list.filter(function (track) { return track.metadata.filePath === file; })[0];
    }
    function watch() {
        var track = queued();
        var state = track ? track.status.value : '';
        if (state && seen[seen.length - 1] !== state)
            seen.push(state);
        if (ends.indexOf(state) < 0) {
            setTimeout(watch, 25);
            return;
        }
        console.log(demo.note('demo: Upload track ' + file.split('/').pop() + ' went ' + seen.join(' > ') + ', taken in as ' +
                              track.status.matchType + (track.error.value ? ', error ' + track.error.value : '')));
        demo.draw(function (view) { view.showUploadStates(file, seen); });
        console.log(demo.note('demo: Upload counts ' + upload.trackCount.total + ' queued, ' + upload.trackCount.successful +
                              ' successful, ' + upload.trackCount.percentComplete + '% complete'));
        done();
    }
    upload.addTracks([file], 10, function (result) {
        console.log(demo.note('demo: Upload added ' + JSON.stringify(result)));
        demo.draw(function (view) { view.followQueue(); });
        watch();
    }, function (result) {
        console.error(demo.note('demo: Error, Upload added nothing: ' + JSON.stringify(result)));
        done();
    });
});
