// The network module: the stand-in's throw-away device credentials handed to the browser through
// DeviceAuth, the signed token exchange, then a small download through HTTP with its progress and
// hash, and a slow download aborted.
demo.step('network', function (done) {
    'use strict';
    var net = Native.NetworkLib;
    var http = net.HTTP;
    console.log(demo.note('demo: NetworkLib holds ' + Object.keys(net).join(' ')));

    function request(method, url, then) {
        var xhr = new XMLHttpRequest();
        xhr.open(method, url);
        xhr.onload = function () { then(xhr.status, xhr.responseText); };
        xhr.onerror = function () { then(0, ''); };
        xhr.send(method === 'POST' ? '{}' : null);
    }

    // The credentials reach the browser's store on their own time: the first exchanges may
    // still go out unsigned.
    function exchangeToken(attempt, then) {
        request('POST', '/auth/token', function (status, text) {
            if (status === 200 || attempt >= 20) {
                console.log(demo.note('demo: token exchange answered ' + status +
                                      (status === 200 ? ', signed and accepted ' : ' ') + text));
                then();
                return;
            }
            setTimeout(function () { exchangeToken(attempt + 1, then); }, 250);
        });
    }

    var handlers = {};
    http.progress.connect(function (id, sent, total) {
        if (handlers[id] && handlers[id].progress) handlers[id].progress(sent, total);
    });
    http.success.connect(function (id, result) { if (handlers[id]) handlers[id].success(result); });
    http.failure.connect(function (id, error) { if (handlers[id]) handlers[id].failure(error); });

    function abortSlowDownload() {
        var id = http.downloadFile('https://www.tarsek.com/standin/download?size=4194304&pace=200',
                                   'demo-downloads/slow.bin');
        var printed = false;
        demo.draw(function (view) { view.watchDownload(id, 'slow.bin'); });
        handlers[id] = {
            progress: function (sent) {
                if (printed) return;
                printed = true;
                console.log(demo.note('demo: slow download under way, aborting: ' + http.abortTransfer(id)));
            },
            success: function () { console.error(demo.note('demo: Error, the slow download was not aborted')); done(); },
            failure: function (error) {
                console.log(demo.note('demo: slow download ended as a failure: ' + error.type + ' ' + error.errorId));
                done();
            }
        };
    }

    function downloadSmallFile() {
        var id = http.downloadFile('https://www.tarsek.com/standin/download?size=262144&pace=100',
                                   'demo-downloads/small.bin', {timeout: 10});
        console.log(demo.note('demo: download started with handle ' + id));
        var progressed = false;
        demo.draw(function (view) { view.watchDownload(id, 'small.bin'); });
        handlers[id] = {
            progress: function (sent, total) {
                if (progressed) return;
                progressed = true;
                console.log(demo.note('demo: download progress ' + sent + ' of ' + total));
            },
            success: function (result) {
                console.log(demo.note('demo: download ' + result.STATUS + ' md5 ' + result.md5 + ' saved as ' +
                                      result.savedFile.split('/').pop()));
                abortSlowDownload();
            },
            failure: function (error) {
                console.error(demo.note('demo: Error, download failed ' + error.type + ' ' + error.errorId));
                abortSlowDownload();
            }
        };
    }

    request('GET', '/standin/device-registration', function (status, text) {
        var device = status === 200 ? JSON.parse(text) : {};
        console.log(demo.note('demo: stand-in device registered, token of ' + (device.oxuToken || '').length + ' characters'));
        net.DeviceAuth.saveDeviceCredentials(device.oxuToken || '', device.signingKey || '');
        // The client keeps the credentials to itself: asked, it always answers false.
        console.log(demo.note('demo: DeviceAuth says it holds credentials: ' + net.DeviceAuth.hasDeviceCredentials() +
                              ' (it never tells a page; the signed token exchange below shows they arrived)'));
        exchangeToken(0, downloadSmallFile);
    });
});
