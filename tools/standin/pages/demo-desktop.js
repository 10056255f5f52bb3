// What the client's desktop objects give the page: the mini player and back with both of the
// window's signals, a native pop-up menu built by the page (the user's pick, when there is one,
// comes back as the entry's index), and a link opened in the desktop's browser (a pop-up window
// the client hands to the desktop instead of opening it).
demo.step('desktop', function (done) {
    'use strict';
    var core = typeof Native === 'object' ? Native.Core : null;
    if (!core || !core.Menu || !core.Window) {
        console.log(demo.note('demo: no desktop objects on this page'));
        done();
        return;
    }
    var menu = core.Menu;
    var win = core.Window;

    // Each wait ends on what it waits for or after its deadline, whichever comes first.
    function waitFor(test, ms, then) {
        var started = Date.now();
        (function poll() {
            if (test() || Date.now() - started >= ms)
                then();
            else
                setTimeout(poll, 20);
        })();
    }

    function showWindow(then) {
        // The client restores the full player when the page's load ends, which may tell of the
        // mode before the answers to the calls below: what counts starts with the first answer.
        var heard = [];
        var answered = false;
        win.signalMiniPlayerEnableStateChanged.connect(function (on) { answered = true; heard.push('enabled ' + on); });
        win.signalMiniPlayerModeChanged.connect(function (on) { if (answered) heard.push('mini ' + on); });
        win.DisableMiniPlayer(false);
        win.SwitchToMiniPlayer();
        waitFor(function () { return heard.length >= 2; }, 5000, function () {
            win.SwitchToFullPlayer();
            waitFor(function () { return heard.length >= 3; }, 5000, function () {
                console.log(demo.note('demo: the window said ' + heard.join(', ')));
                then();
            });
        });
    }

    function showMenu(then) {
        menu.resetMenus();
        var play = menu.appendMenuItem('Play', 'Ctrl+P', -1);
        var more = menu.appendSubMenu('More');
        menu.appendMenuItem('Shuffle', more, 'shuffle');
        menu.appendMenuSeparator(-1);
        menu.appendMenuItem('About', -1);
        console.log(demo.note('demo: the menu holds the indexes ' + [play, more].join(' ') + ' and more'));
        // A pop-up menu is modal, as on Windows: only a person closes it, so an unattended run
        // shows it only from the Menu button.
        if (window.demoUnattended) {
            console.log(demo.note('demo: the menu waits for a person (the Menu button shows it)'));
            then();
            return;
        }
        var picked = null;
        menu.signalMenuItemSelected.connect(function (index) { picked = index; });
        menu.showMenuPopup(10, 20);
        // A dismissed menu tells the page nothing, so only a pick ends the wait early; the pick
        // crosses both processes, which on a loaded machine takes seconds.
        waitFor(function () { return picked !== null; }, 15000, function () {
            console.log(demo.note(picked === null ? 'demo: the menu closed without a choice'
                                                  : 'demo: the menu reported the pick of ' + (picked === play ? 'Play' : picked)));
            then();
        });
    }

    showWindow(function () {
        showMenu(function () {
            window.open('https://www.tarsek.com/gp/help/desktop?from=demo', '_blank');
            console.log(demo.note('demo: the help page went to the desktop\'s browser'));
            done();
        });
    });
});
