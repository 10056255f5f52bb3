// What the page's logging module gives the page: a line of text and an event of the page's own
// in the client's log, written by the renderer (or relayed to the owner of the logging name).
demo.step('logging', function (done) {
    'use strict';
    var logger = Native.LoggerLib;
    logger.logInfo('demo: LoggerLib takes a line of text');
    logger.logWarning({module: 'Player', name: 'bufferUnderrun', metadata: {position: 12}});
    console.log(demo.note('demo: LoggerLib logged a text line and the Player event bufferUnderrun at position 12'));
    done();
});
