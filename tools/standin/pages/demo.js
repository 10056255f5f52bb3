// The stand-in's demo of the web application. Each console line becomes a record of the client's
// log (a line holding "Error" an error record); the client answers the dialogs at once; the
// uncaught exception is logged by the renderer; "demo finished" is always the last line.
(function () {
    'use strict';
    console.log('demo: the page runs on ' + location.host + ' as ' + navigator.userAgent);
    console.info('demo: an info line');
    console.warn('demo: a warning line');
    console.error('demo: an Error line from the page');
    console.debug('demo: a debug line');

    // What the client binds into its own pages: the native API and one of its modules.
    if (typeof Native === 'object') {
        console.log('demo: Native ' + Native.nativeAPIVersion() + ' with the modules ' +
                    Object.keys(Native).join(' '));
        var system = Native.SystemLib;
        console.log('demo: SystemLib says version ' + system.vorlynVersion() + ', device id ' +
                    system.deviceId() + ', system ' + JSON.stringify(system.systemInfo()));
    } else {
        console.error('demo: Error, the page has no Native object');
    }

    alert('demo: an alert');
    console.log('demo: confirm answered ' + confirm('demo: a confirmation'));
    console.log("demo: prompt answered '" + prompt('demo: a prompt', 'a default') + "'");

    // Asked when the client closes the page; the client lets it go.
    window.addEventListener('beforeunload', function (event) {
        event.returnValue = 'demo: the page asks before it is left';
        return event.returnValue;
    });

    function finish() {
        console.log('demo finished');
    }

    // Thrown twelve calls deep: the client's log keeps the ten innermost frames of its stack.
    function throwFrom(depth) {
        if (depth === 0)
            throw new Error('demo: an uncaught exception twelve calls deep');
        throwFrom(depth - 1);
    }

    var request = new XMLHttpRequest();
    request.open('GET', 'demo-data.json');
    request.onload = function () {
        console.log('demo: XHR to its own host answered ' + request.status + ' ' + request.responseText);
        setTimeout(finish, 0);
        throwFrom(11);
    };
    request.onerror = function () {
        console.error('demo: XHR Error, status ' + request.status);
        setTimeout(finish, 0);
    };
    request.send();
}());
