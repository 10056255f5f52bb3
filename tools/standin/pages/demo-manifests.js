// The stream-manifest service's step of the demo: the page points the player's manifest service
// at its own host, as the web application does at start; the player hands the address to the
// browser process through the client's "fenx" scheme, where later manifest fetches go.
demo.step('manifests', function (done) {
    'use strict';
    var config = typeof Native === 'object' && Native.Player ? Native.Player.Config : undefined;
    if (!config) {
        console.error(demo.note('demo: Error, the page has no Player.Config'));
        done();
        return;
    }
    var endpoint = 'https://' + location.host + '/fenx/';
    config.setFENXEndpoint(endpoint);
    console.log(demo.note('demo: manifest service set to ' + endpoint));
    done();
});
