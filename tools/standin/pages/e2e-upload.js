// The upload queue end to end, for the client's e2e tests. The page hands the stand-in's device
// credentials to the client and signs a customer in. The first time the page loads (the stand-in's
// scripted answers of "e2e-upload-run": "add", then "watch") it gives "Upload" the folder "Upload
// Mix" of the default music folder and says what addTracks answered ("upload: added <answer>");
// a later load, after a restart, only watches the restored queue. Once every queued track has
// ended it says how each one ended, in path order: "upload: track <file name> <state> <how it
// came in> id <object id> scanned <true|false> seen <states seen>", then "upload: done". When the
// loaded queue says it is not what is stored, the page says why, once: "upload: store <error>".
(function () {
    'use strict';
    var upload = Native.Upload;
    var ends = ['TrackSuccessful', 'DuplicateFound', 'UploadErrorState', 'Canceled'];
    var seen = {};
    var storeError = '';

    function say(text) {
        console.log('upload: ' + text);
    }
    function finished(track) {
        return ends.indexOf(track.status.value) >= 0;
    }
    function report() {
        upload.queue.list.slice().sort(function (a, b) {
            return a.metadata.filePath < b.metadata.filePath ? -1 : 1;
        }).forEach(function (track) {
            var path = track.metadata.filePath;
            say('track ' + path.split('/').pop() + ' ' + track.status.value + ' ' + track.status.matchType +
                ' id ' + (track.metadata.objectId || '(none)') + ' scanned ' + (track.metadata.duration > 0) +
                ' seen ' + (seen[path] || []).join('>') + (track.error.value ? ' error ' + track.error.value : ''));
        });
        say('done');
    }
    // Every state a track shows while the page looks, until the queue holds `count` tracks (any
    // number when 0) and all have ended.
    function watch(count) {
        var list = upload.queue.list;
        if (upload.status.value === 'loaded' && upload.status.error && upload.status.error !== storeError) {
            storeError = upload.status.error;
            say('store ' + storeError);
        }
        list.forEach(function (track) {
            var path = track.metadata.filePath;
            var states = seen[path] = seen[path] || [];
            if (states[states.length - 1] !== track.status.value)
                states.push(track.status.value);
        });
        if (upload.status.value === 'loaded' && list.length > 0 && (!count || list.length === count) &&
            list.every(finished)) {
            report();
            return;
        }
        setTimeout(function () { watch(count); }, 10);
    }
    function start(add) {
        Native.Core.startUpDomain(location.hostname);
        Native.Core.changeLanguage('en_US');
        Native.Core.setCustomerInfo({id: 'TSKE2ECUSTOMER1', marketplace: 'TSKE2EMARKET01', did: 'e2e-device-1',
                                     premiumAccount: true, nuvexMusicEligible: false, maxTrackCount: 0});
        if (!add) {
            watch(0);
            return;
        }
        // The customer reaches the browser process before the first request.
        setTimeout(function () {
            upload.addTracks([Native.MediaLib.defaultMusicPath() + '/Upload Mix'], 100, function (answer) {
                say('added ' + JSON.stringify(answer));
                watch(answer.tracksAdded);
            }, function (answer) {
                say('Error, nothing added: ' + JSON.stringify(answer));
            });
        }, 300);
    }

    function get(path, then) {
        var request = new XMLHttpRequest();
        request.open('GET', path);
        request.onload = function () { then(request.status, request.responseText); };
        request.onerror = function () { then(0, ''); };
        request.send();
    }

    get('/standin/device-registration', function (status, text) {
        var device = status === 200 ? JSON.parse(text) : {};
        if (status !== 200)
            say('Error, no device registration');
        Native.NetworkLib.DeviceAuth.saveDeviceCredentials(device.oxuToken || '', device.signingKey || '');
        get('/standin/scripted/e2e-upload-run?answer=200:add&answer=200:watch', function (status, text) {
            start(text === 'add');
        });
    });
})();
