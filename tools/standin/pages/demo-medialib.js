// What the media library's module gives the page: its members, the external music sources and
// CD drives of this computer, a drive's table of contents and the default music folder.
demo.step('medialib', function (done) {
    'use strict';
    var lib = Native.MediaLib;
    console.log(demo.note('demo: MediaLib holds ' + Object.keys(lib).join(' ')));
    console.log(demo.note('demo: MediaLib external sources ' + JSON.stringify(lib.getExternalMusicSources())));
    var drives = lib.CDTOC.listCDdrives();
    console.log(demo.note('demo: MediaLib CD drives ' + JSON.stringify(drives)));
    drives.forEach(function (drive) {
        console.log(demo.note('demo: MediaLib table of contents of ' + drive + ' ' + JSON.stringify(lib.CDTOC.readTOC(drive))));
    });
    console.log(demo.note('demo: MediaLib default music folder ' + lib.defaultMusicPath()));
    done();
});
