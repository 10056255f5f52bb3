// The stand-in's demo of the web application. Each console line becomes a record of the client's
// log (a line holding "Error" an error record); the client answers the dialogs at once; the
// uncaught exception is logged by the renderer; "demo finished" is always the last line.
//
// What a module gives the page is shown by a script of its own (demo-*.js, loaded after this one)
// that adds a step with demo.step(name, function (done) { ...; done(); }). The steps run one after
// another once the page has loaded; a step that never calls done is given up after 20 seconds.
var demo = (function () {
    'use strict';

    // Thrown twelve calls deep: the client's log keeps the ten innermost frames of its stack. Kept
    // first so its line stays where the client's test looks for it.
    function throwFrom(depth) {
        if (depth === 0)
            throw new Error('demo: an uncaught exception twelve calls deep');
        throwFrom(depth - 1);
    }

    var steps = [];

    function step(name, run) {
        steps.push({name: name, run: run});
    }

    // Shows a line of the page's in the view's log panel too; gives it back for the console.
    function note(text) {
        if (typeof view === 'object')
            view.note(text);
        return text;
    }

    // Has the view draw what a step got; a fault of the view never ends a step.
    function draw(drawing) {
        if (typeof view !== 'object')
            return;
        try {
            drawing(view);
        } catch (e) {
            console.error(note('demo: Error, the view could not draw: ' + e));
        }
    }

    function runSteps(index) {
        if (index === steps.length) {
            // Last, once the view has drawn what the steps got: a picture taken on this line shows it.
            var finish = function () {
                console.log(note('demo finished'));
                // A long session: the stand-in asks the finished page to run again from its load.
                if (typeof window.demoReloadAfterMs === 'number')
                    setTimeout(function () { location.reload(); }, window.demoReloadAfterMs);
            };
            if (typeof view === 'object') {
                view.stepsEnded(steps.length);
                view.whenDrawn(finish);
            } else {
                finish();
            }
            return;
        }
        var current = steps[index];
        if (typeof view === 'object')
            view.stepStarted(current.name, index, steps.length);
        var ended = false;
        var next = function () {
            if (ended)
                return;
            ended = true;
            clearTimeout(timer);
            setTimeout(function () { runSteps(index + 1); }, 0);
        };
        if (typeof Native === 'object')
            Native.LoggerLib.logInfo('demo: step ' + current.name);
        var timer = setTimeout(function () {
            console.error(note('demo: Error, the step ' + current.name + ' did not end within 20 seconds'));
            next();
        }, 20000);
        try {
            current.run(next);
        } catch (e) {
            console.error(note('demo: Error, the step ' + current.name + ' threw ' + e));
            next();
        }
    }

    console.log(note('demo: the page runs on ' + location.host + ' as ' + navigator.userAgent));
    console.info(note('demo: an info line'));
    console.warn(note('demo: a warning line'));
    console.error(note('demo: an Error line from the page'));
    console.debug(note('demo: a debug line'));

    // What the client binds into its own pages: the native API and one of its modules.
    if (typeof Native === 'object') {
        console.log(note('demo: Native ' + Native.nativeAPIVersion() + ' with the modules ' +
                         Object.keys(Native).join(' ')));
        var system = Native.SystemLib;
        console.log(note('demo: SystemLib says version ' + system.vorlynVersion() + ', device id ' +
                         system.deviceId() + ', system ' + JSON.stringify(system.systemInfo())));
    } else {
        console.error(note('demo: Error, the page has no Native object'));
    }

    alert('demo: an alert');
    console.log(note('demo: confirm answered ' + confirm('demo: a confirmation')));
    console.log(note("demo: prompt answered '" + prompt('demo: a prompt', 'a default') + "'"));

    // Asked when the client closes the page; the client lets it go.
    window.addEventListener('beforeunload', function (event) {
        event.returnValue = 'demo: the page asks before it is left';
        return event.returnValue;
    });

    step('xhr', function (done) {
        var request = new XMLHttpRequest();
        request.open('GET', 'demo-data.json');
        request.onload = function () {
            console.log(note('demo: XHR to its own host answered ' + request.status + ' ' + request.responseText));
            done();
            throwFrom(11);
        };
        request.onerror = function () {
            console.error(note('demo: XHR Error, status ' + request.status));
            done();
        };
        request.send();
    });

    window.addEventListener('load', function () { runSteps(0); });

    return {step: step, note: note, draw: draw};
}());
