// The "fenx" step of the demo: the player plays the HLS tone of demo-hls.js again, its playlist
// this time asked of the stream-manifest service through the browser's "fenx" scheme. It runs
// last because the service wants a signed request: the endpoint is the one demo-manifests.js set,
// and the device credentials are those demo-network.js handed over.
demo.step('fenx', function (done) {
    'use strict';
    demoPlayHlsTone('fenx: HLS tone', 'fenx://getHLSManifest/demo-customer/demo-fenx-tone/128000',
                    'demo-fenx-tone', done);
});
