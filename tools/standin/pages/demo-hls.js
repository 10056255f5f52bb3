// The HLS step of the demo: the player loads the stand-in's 5-second HLS tone as a "tavik:"
// source, plays it, seeks into its second segment once it plays and prints each playback event
// until the tone has ended. demo-fenx.js plays the same tone again through the "fenx" scheme.
var demoPlayHlsTone = function (what, source, trackId, done) {
    'use strict';
    var player = typeof Native === 'object' ? Native.Player : undefined;
    if (!player) {
        console.error(demo.note('demo: Error, the page has no Player'));
        done();
        return;
    }
    var sought = false;
    var listener = function (name, event) {
        if (name === 'loadeddata') {
            console.log(demo.note('demo: the player loaded the ' + what + ' from ' + event.origin + ', ' +
                                  Math.round(player.duration) + ' s long'));
            player.play();
        } else if (name === 'playing' && !sought) {
            sought = true;
            console.log(demo.note('demo: the player says playing; seeking to 2.5 s'));
            player.currentTime = 2.5;
        } else if (name === 'ended') {
            player.emitEvent.disconnect(listener);
            console.log(demo.note('demo: the player played the ' + what + ' to its end'));
            done();
        } else if (name === 'error' || name === 'loadfailed') {
            player.emitEvent.disconnect(listener);
            console.error(demo.note('demo: Error, the player reported ' + name + ' ' + JSON.stringify(event)));
            done();
        } else {
            console.log(demo.note('demo: the player says ' + name));
        }
    };
    player.emitEvent.connect(listener);
    player.load(source, trackId);
};

demo.step('hls', function (done) {
    'use strict';
    demoPlayHlsTone('HLS tone', 'tavik://' + location.host + '/standin/hls/tone.m3u8', 'demo-hls-tone', done);
});
