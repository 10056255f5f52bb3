// The player's step of the demo: it loads the stand-in's 2-second tone by URL under a key of its
// own, plays it to its end and prints each playback event, where the track came from (the
// network on a first run, the streaming cache on a later one) and whether the cache holds it.
demo.step('audio', function (done) {
    'use strict';
    var player = typeof Native === 'object' ? Native.Player : undefined;
    if (!player) {
        console.error(demo.note('demo: Error, the page has no Player'));
        done();
        return;
    }
    var key = 'demo-tone';
    var listener = function (name, event) {
        if (name === 'loadeddata') {
            console.log(demo.note('demo: the player loaded the tone from ' + event.origin));
            player.play();
        } else if (name === 'playing' || name === 'bufferComplete') {
            console.log(demo.note('demo: the player says ' + name));
        } else if (name === 'ended') {
            player.emitEvent.disconnect(listener);
            console.log(demo.note('demo: the player played the tone to its end; cached: ' + player.Cache.isCached(key)));
            done();
        } else if (name === 'error' || name === 'loadfailed') {
            player.emitEvent.disconnect(listener);
            console.error(demo.note('demo: Error, the player reported ' + name + ' ' + JSON.stringify(event)));
            done();
        }
    };
    player.emitEvent.connect(listener);
    player.load('https://' + location.host + '/standin/tracks/tone.mp3', key);
});
