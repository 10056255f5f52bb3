// The demo's view: draws what the client's modules give the page, each in a panel of its own, and
// lets a person use them (the player bar, the catalogue's search and details, a station, the upload
// of the music folder, the desktop's menu, dialogs, mini player and downloads). The demo's steps
// (demo-*.js) hand it what they got; the player bar and the upload queue it follows by itself. As
// the service's web application does, it tells the client whether it plays ("Core"'s
// changeTaskbarUI, which the desktop's media applet and taskbar button show) and takes the media
// keys' actions from "Core"'s MessageQueue: play/pause and stop act on the player.
// It logs nothing of its own into the client's log but the lines a test looks for ("webapp: ..."),
// so the steps' lines stay theirs.
var view = (function () {
    'use strict';
    var native = typeof Native === 'object' ? Native : null;

    function $(id) {
        return document.getElementById(id);
    }
    // An element with attributes (a string child is text) and children.
    function el(tag, attributes, children) {
        var node = document.createElement(tag);
        Object.keys(attributes || {}).forEach(function (name) {
            if (name === 'text')
                node.textContent = attributes[name];
            else if (name === 'onclick')
                node.addEventListener('click', attributes[name]);
            else
                node.setAttribute(name, attributes[name]);
        });
        (children || []).forEach(function (child) {
            node.appendChild(typeof child === 'string' ? document.createTextNode(child) : child);
        });
        return node;
    }
    function fill(node, children) {
        while (node.firstChild)
            node.removeChild(node.firstChild);
        children.forEach(function (child) { node.appendChild(child); });
    }
    function empty(text) {
        return el('p', {'class': 'empty', text: text});
    }
    function time(seconds) {
        var whole = Math.max(0, Math.floor(Number(seconds) || 0));
        return Math.floor(whole / 60) + ':' + ('0' + whole % 60).slice(-2);
    }
    function fileName(path) {
        return String(path || '').split('/').pop();
    }
    // Calls `then` once `ready` holds, or after `ms` with false.
    function whenReady(ready, ms, then) {
        var deadline = Date.now() + ms;
        (function poll() {
            var done = false;
            try {
                done = ready();
            } catch (e) {
                done = false;
            }
            if (done || Date.now() > deadline)
                then(done);
            else
                setTimeout(poll, 50);
        })();
    }
    // An art URL the client's album-art cache answers: the picture scaled to `side` and kept.
    function cachedArt(url, key, side) {
        return url + (url.indexOf('?') < 0 ? '?' : '&') + 'vorlyn-cache-key=' + encodeURIComponent(key) +
               '&vorlyn-width=' + side + '&vorlyn-height=' + side;
    }

    // The log panel: the page's own lines, as the steps print them.
    function note(text) {
        var list = $('log-lines');
        var line = String(text);
        list.appendChild(el('li', {'class': /Error/.test(line) ? 'error' : '', title: line, text: line}));
        while (list.childNodes.length > 400)
            list.removeChild(list.firstChild);
        list.scrollTop = list.scrollHeight;
        return text;
    }
    function stepStarted(name, index, count) {
        $('steps').textContent = 'step ' + (index + 1) + ' of ' + count + ': ' + name;
    }
    function stepsEnded(count) {
        $('steps').textContent = 'all ' + count + ' steps ran';
    }

    // The player bar: follows every load, whoever made it, and steers the player.
    var player = native && native.Player;
    var playerState = {source: '', origin: '', ended: false, played: false, playing: false};
    // The position is followed while it moves or the player plays, so an idle page costs nothing:
    // a playing track's time stands while a sound server restarts, and goes on once it is back
    // with no event of the player's to say so.
    var following = {timer: null, last: -1, still: 0};
    function followPosition() {
        if (following.timer)
            return;
        following.still = 0;
        following.timer = setInterval(function () {
            drawPosition();
            var position = Number(player.currentTime) || 0;
            following.still = position === following.last ? following.still + 1 : 0;
            following.last = position;
            if (following.still >= 8 && !playerState.playing)
                stopFollowing();
        }, 250);
    }
    function stopFollowing() {
        clearInterval(following.timer);
        following.timer = null;
        drawPosition();
    }
    // What a person calls the track: a file's or stream's name, or the content a manifest names.
    function trackName(source) {
        var fenx = /^fenx:\/\/getHLSManifest\/[^/]*\/([^/]*)/.exec(source);
        return fenx ? fenx[1] : fileName(source.split('?')[0]);
    }
    function sourceKind(source) {
        var scheme = String(source).split(':')[0];
        if (scheme === 'fenx' || scheme === 'tavik')
            return scheme + ': HLS';
        return scheme === 'https' || scheme === 'http' ? 'HTTP' : 'file';
    }
    function drawPosition() {
        if (!player)
            return;
        var duration = Number(player.duration) || 0;
        var position = playerState.ended ? duration : Number(player.currentTime) || 0;
        $('position').textContent = time(position);
        $('length').textContent = time(duration);
        var seek = $('seek');
        seek.max = String(duration);
        if (document.activeElement !== seek)
            seek.value = String(position);
        seek.setAttribute('aria-valuetext', time(position) + ' of ' + time(duration));
        $('played').style.width = (duration > 0 ? Math.min(100, 100 * position / duration) : 0) + '%';
    }
    // The bar shows the track that plays or played last; a track only loaded shows in the state.
    var loaded = {source: '', origin: ''};
    function onPlayerEvent(name, event) {
        var source = (event && event.source) || '';
        if (name === 'loadeddata') {
            loaded = {source: source, origin: event.origin || ''};
            $('player-state').textContent = '\u2014 ' + trackName(source) + ' loaded';
            return;
        }
        if (name === 'loadfailed' || name === 'error') {
            $('player-state').textContent = name + ' ' + (event.errorName || '') + ' for ' + trackName(source);
            return;
        }
        if (name === 'playing' && source && source !== playerState.source) {
            playerState = {source: source, origin: loaded.source === source ? loaded.origin : '', ended: false,
                           played: false, playing: false};
            $('source-kind').textContent = sourceKind(source);
            $('now-playing').textContent = trackName(source);
            markPlayingTrack(source);
        }
        if (source && source !== playerState.source)
            return;  // news of a track loaded but not played
        if (name === 'playing') {
            playerState.played = true;
            playerState.ended = false;
            reportPlaying(true);
            followPosition();
        }
        if (name === 'paused') {
            reportPlaying(false);
            stopFollowing();
        }
        if (name === 'ended') {
            playerState.ended = true;
            reportPlaying(false);
            stopFollowing();
            if (playerState.played)
                console.log('webapp: the player bar shows ' + $('now-playing').textContent + ' (from ' + playerState.origin +
                            ') at ' + $('position').textContent + ' of ' + $('length').textContent);
        }
        $('player-state').textContent = name + (playerState.origin ? ', from ' + playerState.origin : '');
    }
    // What the desktop shows of the player, and the media keys that act on it.
    function reportPlaying(playing) {
        playerState.playing = playing;
        native.Core.changeTaskbarUI(playing ? 'Playing' : 'Not Playing');
    }
    function takeMediaActions() {
        var queue = native.Core.MessageQueue;
        while (queue.messagesAvailable()) {
            var action = queue.takeMessage();
            if (action === 'MediaAction_PlayToggle' && playerState.source) {
                if (playerState.playing)
                    player.pause();
                else
                    player.play();
            } else if (action === 'MediaAction_StopTrack' && playerState.playing) {
                player.pause();
            }
        }
    }

    // Loads the source the person picked and plays it once loaded.
    function loadPicked() {
        var host = location.host;
        var sources = {
            http: 'https://' + host + '/standin/tracks/tone.mp3',
            tavik: 'tavik://' + host + '/standin/hls/tone.m3u8',
            fenx: 'fenx://getHLSManifest/demo-customer/demo-fenx-tone/128000',
            file: library.tracks.length ? library.tracks[0].path : ''
        };
        var source = sources[$('source').value];
        if (!source) {
            note('webapp: no track of the library to play yet');
            return;
        }
        play(source);
    }
    function play(source) {
        if (!player)
            return;
        var listener = function (name) {
            if (name !== 'loadeddata' && name !== 'loadfailed')
                return;
            player.emitEvent.disconnect(listener);
            if (name === 'loadeddata')
                player.play();
        };
        player.emitEvent.connect(listener);
        player.load(source, 'webapp-' + source);
    }
    if (player) {
        player.emitEvent.connect(onPlayerEvent);
        native.Core.MessageQueue.signalMessageInQueue.connect(takeMediaActions);
        takeMediaActions();
        $('play').addEventListener('click', function () { player.play(); });
        $('pause').addEventListener('click', function () { player.pause(); });
        $('seek').addEventListener('change', function () {
            playerState.ended = false;
            player.currentTime = Number($('seek').value);
            drawPosition();
        });
        $('volume').addEventListener('input', function () { player.volume = Number($('volume').value) / 100; });
        $('load').addEventListener('click', loadPicked);
    }

    // The local library: the scanned folder's tracks, sorted by the sort keys the scan gave them.
    var library = {tracks: [], key: 'sortTitle'};
    function localArtKey(track) {
        var artist = track.albumArtist || track.artist;
        return artist && track.album ? (artist + '-' + track.album).toUpperCase() + '-local' : '';
    }
    function drawLibrary() {
        var key = library.key;
        var tracks = library.tracks.slice().sort(function (a, b) {
            var x = a[key], y = b[key];
            if (typeof x === 'number' || typeof y === 'number')
                return (Number(x) || 0) - (Number(y) || 0);
            return String(x || '').localeCompare(String(y || ''));
        });
        Array.prototype.forEach.call(document.querySelectorAll('.sort'), function (button) {
            button.setAttribute('aria-pressed', String(button.getAttribute('data-key') === key));
        });
        fill($('tracks'), tracks.map(function (track) {
            var artKey = localArtKey(track);
            // Staged art when the scan found a picture in the tags; an empty square when the cache
            // holds none.
            var none = el('span', {'aria-hidden': 'true'});
            var art = none;
            if (artKey) {
                art = el('img', {alt: '', src: cachedArt('/standin/art/no-image.png', artKey, 64)});
                art.addEventListener('error', function () { art.parentNode.replaceChild(none, art); });
            }
            return el('tr', {'data-path': track.path}, [
                el('td', {'class': 'art'}, [art]),
                el('td', {}, [el('button', {type: 'button', title: 'Play ' + track.title, text: '\u25B6',
                                            'aria-label': 'Play ' + track.title,
                                            onclick: function () { play(track.path); }}), ' ' + track.title]),
                el('td', {text: track.artist || '\u2014'}),
                el('td', {text: track.album || '\u2014'}),
                el('td', {text: time(Number(track.duration) / 1000)})  // the scan gives milliseconds
            ]);
        }));
    }
    function markPlayingTrack(source) {
        Array.prototype.forEach.call(document.querySelectorAll('#tracks tr'), function (row) {
            row.className = row.getAttribute('data-path') === source ? 'current' : '';
        });
    }
    function showLibrary(tracks, report) {
        library.tracks = tracks;
        drawLibrary();
        var counts = Object.keys(report || {}).filter(function (key) { return key !== 'objectType'; });
        $('library-caption').textContent = tracks.length + ' tracks in ' + fileName(native.MediaLib.defaultMusicPath()) +
                                           (counts.length ? '; the scan reported ' : '') + counts.map(function (key) {
                                               return key + ' ' + JSON.stringify(report[key]);
                                           }).join(', ');
    }
    Array.prototype.forEach.call(document.querySelectorAll('.sort'), function (button) {
        button.addEventListener('click', function () {
            library.key = button.getAttribute('data-key');
            drawLibrary();
        });
    });

    // The catalogue: the popular page's albums, a search, the see-all list and the details.
    var nuvex = native && native.Nuvex;
    function itemArt(item, side) {
        var url = item.image || item.albumArtImageUrl || '';
        return url ? el('img', {alt: '', src: cachedArt(url, item.vuno || url, side)}) : el('span', {'class': 'art'});
    }
    function showPopular(page) {
        var albums = (page.sections && page.sections[0] && page.sections[0].items) || [];
        $('popular-caption').textContent = page.sections[0].title + ' of ' + page.currentCategory.name + ': ' +
                                           albums.length + ' albums';
        fill($('popular'), albums.map(function (album) {
            var open = function () { openAlbum(album.vuno); };
            return el('li', {}, [el('button', {type: 'button', title: album.title, onclick: open},
                                    [itemArt(album, 300), el('span', {'class': 'title', text: album.title})])]);
        }));
        var pictures = Array.prototype.slice.call($('popular').querySelectorAll('img'));
        whenReady(function () { return pictures.every(function (img) { return img.complete; }); }, 10000, function () {
            // Where the grid shows in the window: its box, cut to the panel it scrolls in.
            var box = $('popular').getBoundingClientRect();
            var panel = $('catalogue').getBoundingClientRect();
            var bottom = Math.min(box.bottom, panel.bottom, window.innerHeight);
            var shown = pictures.filter(function (img) { return img.naturalWidth > 0; }).length;
            console.log('webapp: the catalogue grid shows ' + shown + ' of ' + albums.length + ' albums with their art at ' +
                        Math.round(box.left) + ',' + Math.round(box.top) + ' ' + Math.round(box.width) + 'x' +
                        Math.max(0, Math.round(bottom - box.top)));
        });
    }
    function nameOf(value) {
        return typeof value === 'string' ? value : (value && value.name) || '';
    }
    function list(items, describe) {
        return el('ul', {}, items.map(function (item) { return el('li', {title: describe(item), text: describe(item)}); }));
    }
    function showAlbum(album) {
        var record = album.album;
        fill($('album'), [el('p', {}, [el('strong', {text: record.title})]),
                          el('p', {'class': 'caption', text: nameOf(record.artist) +
                                                             (record.isInLibrary ? ', in the library' : '')}),
                          list(record.tracks || [], function (track) { return track.title; })]);
    }
    function openAlbum(vuno) {
        var album = nuvex.getAlbumDetail({vuno: vuno});
        fill($('album'), [empty('Loading ' + vuno + '\u2026')]);
        whenReady(function () { return album.album && album.album.title; }, 15000, function (ready) {
            if (ready)
                showAlbum(album);
            else
                fill($('album'), [el('p', {'class': 'error', text: 'The album did not come.'})]);
        });
    }
    function showArtist(artist) {
        fill($('artist'), [el('p', {}, [el('strong', {text: artist.artist.name})]),
                           list((artist.sections || []).filter(Boolean), function (section) {
                               return section.title + ' (' + (section.items || []).length + ')';
                           })]);
    }
    function showSearch(search) {
        var sections = (search.sections || []).filter(Boolean);
        fill($('results'), [el('p', {'class': 'caption', text: '\u201C' + search.keyword + '\u201D'})].concat(
            sections.map(function (section) {
                var items = section.items || [];
                var children = [el('strong', {text: section.title + ' (' + items.length + ' of ' +
                                                    (section.seeAllCount || items.length) + ')'})];
                if (section.seeAll)
                    children.push(' ', el('button', {type: 'button', text: 'See all',
                                                     onclick: function () { openSeeAll(section.seeAll); }}));
                children.push(list(items, function (item) { return item.title || item.stationTitle || item.name; }));
                return el('div', {}, children);
            })));
    }
    function search(keyword) {
        var results = nuvex.getSearchResults({keyword: keyword});
        fill($('results'), [empty('Searching\u2026')]);
        whenReady(function () { return results.state === 'loaded'; }, 15000, function () { showSearch(results); });
    }
    // The see-all list: one page at first, the next as the person scrolls to its end.
    var browse = null;
    function showBrowseList(data) {
        browse = data;
        $('see-all-title').textContent = data.title + ' (' + data.results.length + ' of ' + data.count + ')';
        fill($('see-all'), data.results.map(function (item) {
            var title = item.title || item.stationTitle || item.name || '?';
            return el('li', {title: title, text: title});
        }));
    }
    function openSeeAll(descriptor) {
        var data = nuvex.getBrowseData(descriptor);
        whenReady(function () { return data.state === 'loaded'; }, 15000, function () { showBrowseList(data); });
    }
    $('see-all').addEventListener('scroll', function () {
        var box = $('see-all');
        if (!browse || box.scrollTop + box.clientHeight < box.scrollHeight - 4 || browse.results.length >= browse.count)
            return;
        var had = browse.results.length;
        nuvex.requestMoreData({pageId: 'Nuvex_BrowseData', numItems: 10});
        var data = browse;
        whenReady(function () { return data.results.length > had; }, 15000, function () { showBrowseList(data); });
    });
    $('search').addEventListener('submit', function (event) {
        event.preventDefault();
        if (nuvex && $('keyword').value)
            search($('keyword').value);
    });

    // Stations: the catalogue's sections and the recommended stations; a person plays one.
    function showStations(stations) {
        fill($('sections'), stations.categories.list.map(function (section) {
            return el('div', {}, [el('h3', {text: section.sectionTitle}),
                                  el('ul', {'class': 'chips'}, (section.sectionCategories || []).map(function (category) {
                                      return el('li', {text: category.title || category.stationTitle || '?'});
                                  }))]);
        }));
        var played = stations.recentlyPlayed.data.list.map(function (station) { return station.stationId; });
        fill($('recommended'), stations.recommendedForYou.data.list.map(function (station) {
            var title = station.stationTitle || station.title || station.stationId || '?';
            var isPlayed = played.indexOf(station.stationId) >= 0;
            return el('li', {'class': isPlayed ? 'played-station' : ''}, [
                el('span', {'class': 'badge', 'aria-hidden': 'true', text: title.charAt(0)}),
                el('span', {'class': 'name', title: title, text: title}),
                el('button', {type: 'button', 'aria-label': 'Play the station ' + title, text: isPlayed ? 'Played' : 'Play',
                              onclick: function () {
                                  stations.recentlyPlayed.add(station.stationId);
                                  showStations(stations);
                              }})]);
        }));
        $('stations-caption').textContent = 'Recently played: ' + stations.recentlyPlayed.data.list.map(function (station) {
            return station.stationTitle || station.title;
        }).join(', ');
    }

    // The cloud library: its counts, and the upload queue followed while its tracks move.
    var upload = native && native.Upload;
    var history = {};
    // An uploaded or matched track still has its object id looked up: it settles after that.
    var settled = ['TrackSuccessful', 'DuplicateFound', 'UploadErrorState', 'Canceled'];
    var queueTimer = null;
    var followUntil = 0;
    var lastStates = {text: '', at: 0};
    // Follows the queue while it loads or a track moves, and for some seconds after a call that
    // adds tracks, which come into the queue once their folder has been read; a queue that stands
    // still for half a minute, loading or in states not known here, is left alone too. The queue
    // loads once a customer signs in, which may come long after the page's start: the step that
    // signs in follows it again, and its load counts as a change, so the summary does not keep
    // "loading" after the queue has loaded.
    function followQueue() {
        followUntil = Date.now() + 5000;
        if (queueTimer || !upload || !upload.queue)
            return;
        lastStates.at = Date.now();
        queueTimer = setInterval(function () {
            var states = upload.queue.list.map(function (track) { return track.status.value; });
            var seen = upload.status.value + ' ' + states.join();
            if (seen !== lastStates.text)
                lastStates = {text: seen, at: Date.now()};
            var unsettled = upload.status.value !== 'loaded' || states.some(function (state) {
                return settled.indexOf(state) < 0;
            });
            var moving = Date.now() < followUntil || (unsettled && Date.now() - lastStates.at < 30000);
            drawQueue();
            if (!moving) {
                clearInterval(queueTimer);
                queueTimer = null;
            }
        }, 100);
    }
    // Each count the cloud library answered, by its name; a later answer replaces an earlier one.
    var counted = {};
    function showCounts(types, result) {
        var values = result && typeof result === 'object' ? result : {answer: result};
        Object.keys(values).forEach(function (name) {
            var value = values[name];
            if (value && typeof value === 'object')
                Object.keys(value).forEach(function (inner) { counted[inner] = value[inner]; });
            else
                counted[name] = value;
        });
        var names = Object.keys(counted).sort();
        fill($('counts'), [].concat.apply([], names.map(function (name) {
            return [el('dt', {text: name}), el('dd', {text: JSON.stringify(counted[name])})];
        })));
    }
    $('count-again').addEventListener('click', function () {
        var types = Object.keys(counted).length ? Object.keys(counted) : ['TRACKS'];
        native.Wendax.getLibraryCounts(types, function (result) { showCounts(types, result); });
    });
    function drawQueue() {
        if (!upload || !upload.queue)
            return;
        var tracks = upload.queue.list;
        var counts = upload.trackCount;
        $('upload-summary').textContent = 'Upload queue ' + upload.status.value + ': ' + tracks.length + ' tracks, ' +
                                          counts.successful + ' taken in, ' + counts.errors + ' errors, ' +
                                          counts.percentComplete + '% complete';
        fill($('queue'), tracks.map(function (track) {
            var path = track.metadata.filePath;
            var seen = history[path] = history[path] || [];
            if (seen[seen.length - 1] !== track.status.value)
                seen.push(track.status.value);
            return el('tr', {}, [
                el('td', {title: path, text: track.metadata.title || fileName(path)}),
                el('td', {'class': track.error.value ? 'error' : '', text: track.status.value +
                          (track.error.value ? ' (' + track.error.value + ')' : '')}),
                el('td', {}, [el('div', {'class': 'states'}, seen.map(function (state) { return el('span', {text: state}); }))])
            ]);
        }));
    }
    // The states a step saw, which a poll of the queue may have passed over.
    function showUploadStates(path, seen) {
        history[path] = seen.slice();
        drawQueue();
    }
    followQueue();
    $('add-folder').addEventListener('click', function () {
        followQueue();
        upload.addTracks([native.MediaLib.defaultMusicPath()], 1000, function (result) {
            note('webapp: Upload added the music folder: ' + JSON.stringify(result));
            followQueue();
        }, function (result) {
            note('webapp: Error, Upload added nothing: ' + JSON.stringify(result));
        });
    });

    // Lyrics of the tracks the page asked for, and where they came from.
    function showLyrics(tracks, from) {
        fill($('lyrics-text'), tracks.map(function (track) {
            return el('div', {}, [el('h3', {text: track.vuno}), el('p', {text: track.lyrics})]);
        }).concat([el('p', {'class': 'from', text: from})]));
    }

    // The desktop: the native menu, the file dialog, the mini player and a download.
    var core = native && native.Core;
    // The downloads the page started and how far each came.
    var downloads = {};
    function watchDownload(id, name) {
        downloads[id] = {name: name, state: 'started'};
        drawDownloads();
    }
    function drawDownloads() {
        $('downloads').textContent = Object.keys(downloads).map(function (id) {
            return downloads[id].name + ' ' + downloads[id].state;
        }).join(', ');
    }
    function downloadState(id, state) {
        if (!downloads[id])
            return;
        downloads[id].state = state;
        drawDownloads();
    }
    if (core && core.Menu && core.Window && core.Dialogs) {
        $('menu').addEventListener('click', function () {
            var box = $('menu').getBoundingClientRect();
            core.Menu.resetMenus();
            var items = [core.Menu.appendMenuItem('Play', 'Ctrl+P', -1), core.Menu.appendMenuItem('Pause', -1)];
            var picked = function (index) {
                core.Menu.signalMenuItemSelected.disconnect(picked);
                if (index === items[0]) player.play();
                if (index === items[1]) player.pause();
            };
            core.Menu.signalMenuItemSelected.connect(picked);
            core.Menu.showMenuPopup(Math.round(box.left), Math.round(box.bottom));
        });
        $('add-files').addEventListener('click', function () {
            core.Dialogs.browseForFiles('Add music to the cloud library', ['mp3', 'm4a', 'flac', 'ogg'], true);
        });
        core.Dialogs.signalFilesSelected.connect(function (paths) {
            note('webapp: the dialog gave ' + paths.length + ' files');
            upload.addTracks(paths, 1000, followQueue, function (result) {
                note('webapp: Error, Upload added nothing: ' + JSON.stringify(result));
            });
        });
        var mini = false;
        core.Window.signalMiniPlayerModeChanged.connect(function (on) {
            mini = on;
            $('mini').textContent = on ? 'Full player' : 'Mini player';
        });
        $('mini').addEventListener('click', function () {
            core.Window.DisableMiniPlayer(false);
            if (mini)
                core.Window.SwitchToFullPlayer();
            else
                core.Window.SwitchToMiniPlayer();
        });
        var http = native.NetworkLib.HTTP;
        http.progress.connect(function (id, sent, total) {
            if (total > 0)
                downloadState(id, Math.round(100 * sent / total) + '%');
        });
        http.success.connect(function (id) { downloadState(id, 'saved'); });
        http.failure.connect(function (id, error) { downloadState(id, 'ended: ' + error.type + ' ' + error.errorId); });
        $('download').addEventListener('click', function () {
            watchDownload(http.downloadFile('https://' + location.host + '/standin/download?size=262144&pace=50',
                                            'demo-downloads/by-hand.bin'), 'by-hand.bin');
        });
    }

    // Calls `then` once every picture of the page has come (or failed), at most after 10 s, so a
    // picture of the window taken next shows them.
    function whenDrawn(then) {
        whenReady(function () {
            return Array.prototype.every.call(document.images, function (img) { return img.complete; });
        }, 10000, function () { setTimeout(then, 100); });
    }

    return {
        note: note, stepStarted: stepStarted, stepsEnded: stepsEnded, whenDrawn: whenDrawn,
        showLibrary: showLibrary, showPopular: showPopular, showAlbum: showAlbum, showArtist: showArtist,
        showSearch: showSearch, showBrowseList: showBrowseList, showStations: showStations, showCounts: showCounts,
        showUploadStates: showUploadStates, followQueue: followQueue, showLyrics: showLyrics, watchDownload: watchDownload
    };
}());
