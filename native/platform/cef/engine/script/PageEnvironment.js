// The page environment of a script context: window, navigator, console, timers, dialogs,
// window.open, location, document and its events, XMLHttpRequest and the storage quota request.
// What needs the engine (the browser's handlers, the renderer's tasks, loads) goes through `env`,
// the PageEnvironment object; `config` holds the user agent and the language. Evaluated once per
// script context; it returns the functions the engine calls back (element, timers, answers, load
// events). Its frames never show in a page's stack traces.
(function (env, config) {
    var global = (0, eval)('this');
    var slice = Array.prototype.slice;
    var dispatchKey = Symbol('dispatch');
    function report(e) { env.uncaught(e); }
    function str(v) { return v === undefined || v === null ? '' : String(v); }
    function hidden(o, name, value) {
        Object.defineProperty(o, name, { value: value, writable: true, configurable: true, enumerable: false });
    }
    function makeEvent(type) {
        return { type: type, returnValue: '', defaultPrevented: false,
                 preventDefault: function () { this.defaultPrevented = true; } };
    }
    function eventTarget(target) {
        var listeners = {};
        hidden(target, 'addEventListener', function (type, fn) {
            if (!fn) return;
            var list = listeners[type] || (listeners[type] = []);
            if (list.indexOf(fn) < 0) list.push(fn);
        });
        hidden(target, 'removeEventListener', function (type, fn) {
            var list = listeners[type];
            var at = list ? list.indexOf(fn) : -1;
            if (at >= 0) list.splice(at, 1);
        });
        var dispatch = function (event) {
            var results = [];
            event.target = event.target || target;
            var handlers = typeof target['on' + event.type] === 'function' ? [target['on' + event.type]] : [];
            handlers = handlers.concat(listeners[event.type] || []);
            for (var i = 0; i < handlers.length; ++i) {
                try {
                    var h = handlers[i];
                    results.push(typeof h === 'function' ? h.call(target, event) : h.handleEvent(event));
                } catch (e) { report(e); }
            }
            return results;
        };
        hidden(target, 'dispatchEvent', function (event) { dispatch(event); return !event.defaultPrevented; });
        hidden(target, dispatchKey, dispatch);
        return dispatch;
    }
    function fire(target, type) { var d = target[dispatchKey]; return d ? d(makeEvent(type)) : []; }

    hidden(global, 'window', global);
    hidden(global, 'self', global);
    hidden(global, 'top', global);
    hidden(global, 'parent', global);
    eventTarget(global);

    var quotaWaits = {}, quotaSeq = 0;
    global.navigator = {
        userAgent: config.userAgent, language: config.language, languages: [config.language],
        webkitPersistentStorage: {
            requestQuota: function (bytes, granted, error) {
                var id = ++quotaSeq;
                quotaWaits[id] = [granted, error];
                env.requestQuota(id, Number(bytes));
            }
        }
    };

    var console = {};
    ['log', 'info', 'warn', 'error', 'debug'].forEach(function (name, level) {
        console[name] = function () {
            var text = slice.call(arguments).map(function (a) { return String(a); }).join(' ');
            env.console(level, text, new Error().stack);
        };
    });
    global.console = console;

    var timers = {}, timerSeq = 0;
    function addTimer(fn, ms, args, repeat) {
        var id = ++timerSeq;
        // A delay is a 32-bit integer, as browsers read it: NaN and infinities are 0, larger
        // numbers wrap.
        ms = Number(ms) | 0;
        timers[id] = { fn: fn, args: args, ms: ms < 0 ? 0 : ms, repeat: repeat };
        env.schedule(id, timers[id].ms);
        return id;
    }
    global.setTimeout = function (fn, ms) { return addTimer(fn, ms, slice.call(arguments, 2), false); };
    global.setInterval = function (fn, ms) { return addTimer(fn, ms, slice.call(arguments, 2), true); };
    global.clearTimeout = function (id) { delete timers[id]; };
    global.clearInterval = global.clearTimeout;

    global.alert = function (m) { env.dialog(0, str(m), ''); };
    global.confirm = function (m) { return env.dialog(1, str(m), '') === true; };
    global.prompt = function (m, d) { return env.dialog(2, str(m), str(d)); };
    // No popup browser is ever made, so the opener never gets a window.
    global.open = function (url, name) { env.open(str(url), str(name)); return null; };

    function parts() {
        var m = /^([^:\/?#]+:)(?:\/\/([^\/?#]*))?([^?#]*)(\?[^#]*)?(#.*)?$/.exec(env.url()) || [];
        var host = m[2] || '';
        host = host.slice(host.lastIndexOf('@') + 1);
        var hm = /^(\[[^\]]*\]|[^:]*)(?::(\d*))?$/.exec(host) || [host, host, ''];
        return { protocol: m[1] || '', host: host, hostname: hm[1] || '', port: hm[2] || '',
                 pathname: m[3] || '', search: m[4] && m[4] !== '?' ? m[4] : '',
                 hash: m[5] && m[5] !== '#' ? m[5] : '' };
    }
    var location = {};
    // Setting a part navigates to the URL with that part replaced.
    function withPart(k, v) {
        var p = parts();
        v = str(v);
        if (k === 'protocol') p.protocol = v.replace(/:*$/, ':');
        else if (k === 'host') p.host = v;
        else if (k === 'hostname') p.host = v + (p.port ? ':' + p.port : '');
        else if (k === 'port') p.host = p.hostname + (v ? ':' + v : '');
        else if (k === 'pathname') p.pathname = v.charAt(0) === '/' ? v : '/' + v;
        else if (k === 'search') p.search = v && v.charAt(0) !== '?' ? '?' + v : v;
        else if (k === 'hash') p.hash = v && v.charAt(0) !== '#' ? '#' + v : v;
        return p.protocol + (p.host ? '//' + p.host : '') + p.pathname + p.search + p.hash;
    }
    ['protocol', 'host', 'hostname', 'port', 'pathname', 'search', 'hash'].forEach(function (k) {
        Object.defineProperty(location, k, { get: function () { return parts()[k]; },
            set: function (v) { env.navigate(withPart(k, v), false); }, enumerable: true });
    });
    Object.defineProperty(location, 'href', { get: function () { return env.url(); },
        set: function (v) { env.navigate(str(v), false); }, enumerable: true });
    Object.defineProperty(location, 'origin', { get: function () {
        var p = parts(); return p.protocol + '//' + p.host; }, enumerable: true });
    hidden(location, 'assign', function (u) { env.navigate(str(u), false); });
    hidden(location, 'replace', function (u) { env.navigate(str(u), false); });
    hidden(location, 'reload', function () { env.navigate('', true); });
    hidden(location, 'toString', function () { return env.url(); });
    var locationProperty = { get: function () { return location; },
                             set: function (v) { env.navigate(str(v), false); }, enumerable: true };
    Object.defineProperty(global, 'location', locationProperty);


    // XMLHttpRequest: the request goes through the browser's page pipeline; events come as tasks.
    var xhrs = {}, xhrSeq = 0;
    var refusedHeaders = ['host', 'content-length', 'cookie', 'referer', 'origin', 'user-agent'];
    function XMLHttpRequest() {
        var x = this, state = { id: 0, headers: [], responseHeaders: [], text: '', bytes: null };
        hidden(x, '__state', state);
        x.readyState = 0; x.status = 0; x.statusText = ''; x.responseText = ''; x.response = '';
        x.responseType = ''; x.timeout = 0; x.withCredentials = false; x.responseURL = '';
        eventTarget(x);
    }
    function xhrFire(x, type, loaded, total) {
        var e = makeEvent(type);
        e.loaded = loaded || 0; e.total = total || 0; e.lengthComputable = total > 0;
        x[dispatchKey](e);
    }
    function xhrState(x, readyState) { x.readyState = readyState; xhrFire(x, 'readystatechange'); }
    function xhrEnd(x, type) {
        var st = x.__state;
        if (st.timer) { delete timers[st.timer]; st.timer = 0; }
        delete xhrs[st.id];
        st.id = 0;
        xhrState(x, 4);
        xhrFire(x, type);
        xhrFire(x, 'loadend');
    }
    XMLHttpRequest.UNSENT = 0; XMLHttpRequest.OPENED = 1; XMLHttpRequest.HEADERS_RECEIVED = 2;
    XMLHttpRequest.LOADING = 3; XMLHttpRequest.DONE = 4;
    XMLHttpRequest.prototype.open = function (method, url, async) {
        if (async === false) throw new Error('InvalidAccessError: synchronous XMLHttpRequest is not supported');
        var st = this.__state;
        if (st.id) this.abort();
        st.method = String(method).toUpperCase(); st.url = str(url); st.headers = []; st.responseHeaders = [];
        this.status = 0; this.statusText = ''; this.responseText = ''; this.response = '';
        xhrState(this, 1);
    };
    XMLHttpRequest.prototype.setRequestHeader = function (name, value) {
        if (this.readyState !== 1 || this.__state.id) throw new Error('InvalidStateError: the request is not open');
        name = String(name);
        if (refusedHeaders.indexOf(name.toLowerCase()) >= 0) return;
        this.__state.headers.push([name, str(value)]);
    };
    XMLHttpRequest.prototype.send = function (body) {
        var x = this, st = x.__state;
        if (x.readyState !== 1 || st.id) throw new Error('InvalidStateError: the request is not open');
        if (st.method === 'GET' || st.method === 'HEAD' || body === undefined) body = null;
        st.id = ++xhrSeq;
        xhrs[st.id] = x;
        env.xhrSend(st.id, st.method, st.url, st.headers, body);
        if (Number(x.timeout) > 0) {
            var id = st.id;
            st.timer = addTimer(function () {
                if (xhrs[id] !== x) return;
                env.xhrAbort(id);
                x.status = 0;
                xhrEnd(x, 'timeout');
            }, Number(x.timeout), [], false);
        }
    };
    XMLHttpRequest.prototype.abort = function () {
        var st = this.__state;
        if (!st.id) return;
        env.xhrAbort(st.id);
        this.status = 0; this.statusText = '';
        xhrEnd(this, 'abort');
        this.readyState = 0;
    };
    XMLHttpRequest.prototype.getResponseHeader = function (name) {
        if (this.readyState < 2) return null;
        name = String(name).toLowerCase();
        var values = this.__state.responseHeaders.filter(function (h) { return h[0].toLowerCase() === name; })
            .map(function (h) { return h[1]; });
        return values.length ? values.join(', ') : null;
    };
    XMLHttpRequest.prototype.getAllResponseHeaders = function () {
        if (this.readyState < 2) return '';
        return this.__state.responseHeaders.map(function (h) { return h[0].toLowerCase() + ': ' + h[1] + '\r\n'; })
            .join('');
    };
    global.XMLHttpRequest = XMLHttpRequest;

    var loads = {}, loadSeq = 0;
    function startLoad(el, run) {
        var src = el.getAttribute('src');
        if (src === null || src === '') return;
        var id = ++loadSeq;
        loads[id] = el;
        env.load(id, src, run);
    }
    function activate(a) {
        var href = a.getAttribute('href');
        if (href === null) return;
        var target = a.getAttribute('target') || '';
        if (target && target !== '_self' && target !== '_top' && target !== '_parent') env.open(href, target);
        else env.navigate(href, false);
    }

    var document = {}, byId = {}, all = [], readyState = 'loading', title = '';
    function element(tag, attributes, text) {
        var el = { tagName: tag.toUpperCase(), nodeName: tag.toUpperCase(), text: text || '' };
        hidden(el, 'attributes', attributes || {});
        hidden(el, 'getAttribute', function (n) {
            n = String(n).toLowerCase();
            return Object.prototype.hasOwnProperty.call(this.attributes, n) ? this.attributes[n] : null;
        });
        hidden(el, 'setAttribute', function (n, v) {
            n = String(n).toLowerCase();
            this.attributes[n] = str(v);
            if (n === 'id') byId[this.attributes[n]] = el;
            if (n === 'src' && tag === 'img') startLoad(el, false);
        });
        ['id', 'href', 'target', 'name', 'type', 'src'].forEach(function (k) {
            Object.defineProperty(el, k, { get: function () { var v = el.getAttribute(k); return v === null ? '' : v; },
                                           set: function (v) { el.setAttribute(k, v); }, enumerable: true });
        });
        eventTarget(el);
        hidden(el, 'click', function () { if (tag === 'a') activate(el); });
        hidden(el, 'appendChild', function (child) { return child; });
        return el;
    }
    function append(child) {
        if (child && child.tagName === 'SCRIPT') startLoad(child, true);
        return child;
    }
    eventTarget(document);
    Object.defineProperty(document, 'readyState', { get: function () { return readyState; }, enumerable: true });
    Object.defineProperty(document, 'URL', { get: function () { return env.url(); }, enumerable: true });
    Object.defineProperty(document, 'documentURI', { get: function () { return env.url(); }, enumerable: true });
    Object.defineProperty(document, 'location', locationProperty);
    Object.defineProperty(document, 'title', { get: function () { return title; },
        set: function (v) { title = str(v); env.setTitle(title); }, enumerable: true });
    Object.defineProperty(document, 'cookie', { get: function () { return env.cookies(); },
        set: function (v) { env.setCookie(str(v)); }, enumerable: true });
    hidden(document, 'createElement', function (tag) { return element(String(tag).toLowerCase(), {}); });
    hidden(document, 'getElementById', function (id) {
        return Object.prototype.hasOwnProperty.call(byId, id) ? byId[id] : null;
    });
    hidden(document, 'getElementsByTagName', function (tag) {
        tag = String(tag).toUpperCase();
        return all.filter(function (e) { return tag === '*' || e.tagName === tag; });
    });
    document.head = { appendChild: append };
    document.body = { appendChild: append };
    document.documentElement = { appendChild: append };
    global.document = document;
    global.Image = function () { return element('img', {}); };

    return {
        element: function (tag, attributes, text) {
            var el = element(tag, attributes, text);
            all.push(el);
            if (attributes.id) byId[attributes.id] = el;
            if (tag === 'title') document.title = text;
            return el;
        },
        fireTimer: function (id) {
            var t = timers[id];
            if (!t) return;
            if (t.repeat) env.schedule(id, t.ms);
            else delete timers[id];
            try {
                if (typeof t.fn === 'function') t.fn.apply(global, t.args);
                else (0, eval)(String(t.fn));
            } catch (e) { report(e); }
        },
        quotaDone: function (id, granted, bytes) {
            var w = quotaWaits[id];
            delete quotaWaits[id];
            if (!w) return;
            try {
                if (granted && typeof w[0] === 'function') w[0](bytes);
                else if (!granted && typeof w[1] === 'function') w[1]({ name: 'QuotaExceededError' });
            } catch (e) { report(e); }
        },
        xhrHeaders: function (id, status, statusText, headers, url) {
            var x = xhrs[id];
            if (!x) return;
            x.status = status; x.statusText = statusText; x.responseURL = url;
            x.__state.responseHeaders = headers;
            xhrState(x, 2);
        },
        xhrProgress: function (id, loaded, total) {
            var x = xhrs[id];
            if (!x) return;
            if (x.readyState !== 3) xhrState(x, 3);
            xhrFire(x, 'progress', loaded, total);
        },
        xhrDone: function (id, ok, text, bytes) {
            var x = xhrs[id];
            if (!x) return;
            if (!ok) {
                x.status = 0; x.statusText = '';
                xhrEnd(x, 'error');
                return;
            }
            var type = String(x.responseType);
            x.responseText = type === '' || type === 'text' ? text : '';
            if (type === 'arraybuffer') x.response = bytes;
            else if (type === 'json') { try { x.response = JSON.parse(text); } catch (e) { x.response = null; } }
            else x.response = text;
            xhrEnd(x, 'load');
        },
        loaded: function (id, ok) {
            var el = loads[id];
            delete loads[id];
            if (el) fire(el, ok ? 'load' : 'error');
        },
        contentLoaded: function () {
            readyState = 'interactive';
            fire(document, 'readystatechange');
            fire(document, 'DOMContentLoaded');
        },
        load: function () {
            readyState = 'complete';
            fire(document, 'readystatechange');
            fire(global, 'load');
        },
        beforeUnload: function () {
            var event = makeEvent('beforeunload');
            var results = global[dispatchKey](event);
            for (var i = 0; i < results.length; ++i)
                if (typeof results[i] === 'string') return results[i];
            return typeof event.returnValue === 'string' ? event.returnValue : '';
        },
        unload: function () { fire(global, 'unload'); }
    };
})
