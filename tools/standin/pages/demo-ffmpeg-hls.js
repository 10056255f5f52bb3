// The FFmpeg HLS step of the demo: the player plays a stream exactly as FFmpeg's HLS muxer wrote it
// ("single_file": one transport stream whose segments are byte ranges of it, named by a URI
// relative to the playlist), reached through a redirect, so that the segments are relative to where
// the playlist was found. It prints the stream's duration and its end. Needs nothing of the other
// steps.
demo.step('ffmpeg-hls', function (done) {
    'use strict';
    var player = typeof Native === 'object' ? Native.Player : undefined;
    if (!player) {
        console.error(demo.note('demo: Error, the page has no Player'));
        done();
        return;
    }
    var what = "FFmpeg's single-file HLS tone";
    var listener = function (name, event) {
        if (name === 'loadeddata') {
            console.log(demo.note('demo: the player loaded ' + what + ' from ' + event.origin + ', ' +
                                  player.duration.toFixed(1) + ' s long'));
            player.play();
        } else if (name === 'ended') {
            player.emitEvent.disconnect(listener);
            console.log(demo.note('demo: the player played ' + what + ' to its end at ' +
                                  player.currentTime.toFixed(1) + ' s'));
            done();
        } else if (name === 'error' || name === 'loadfailed') {
            player.emitEvent.disconnect(listener);
            console.error(demo.note('demo: Error, the player reported ' + name + ' ' + JSON.stringify(event)));
            done();
        }
    };
    player.emitEvent.connect(listener);
    player.load('tavik://' + location.host + '/standin/hls/ffmpeg/moved/tone.m3u8', 'demo-ffmpeg-hls-tone');
});
