// The engine's own object operations for the script values of native code. Each catches what the
// page's code throws (a getter, a proxy, a setter) and reports it to the bridge, so a throw reaches
// the native caller of the operation and is never left pending in the script engine.
// Evaluated once per script context; its frames never show in a page's stack traces.
(function (bridge) {
    // The native record of an object we made rides on a symbol-keyed own property: hidden from
    // keys, enumeration and JSON, and gone with its object.
    var tag = Symbol('native');
    var own = Object.prototype.hasOwnProperty;
    function report(e) { bridge.thrown(e); }
    function isObject(o) { return o !== null && (typeof o === 'object' || typeof o === 'function'); }
    function tagged(o, r) { Object.defineProperty(o, tag, { value: r }); return o; }
    return {
        record: function (o) { return isObject(o) && own.call(o, tag) ? o[tag] : undefined; },
        fn: function (r, name) {
            var f = function () { return r.call(this, arguments); };
            Object.defineProperty(f, 'name', { value: name, configurable: true });
            return tagged(f, r);
        },
        object: function (r) { return tagged({}, r); },
        array: function (r, n) { return tagged(new Array(n), r); },
        date: function (ms) { return new Date(ms); },
        get: function (o, k) { try { return o[k]; } catch (e) { report(e); } },
        has: function (o, k) { try { return k in o; } catch (e) { report(e); return false; } },
        del: function (o, k) { try { return delete o[k]; } catch (e) { report(e); return false; } },
        set: function (o, k, v, a) {
            try {
                var d = Object.getOwnPropertyDescriptor(o, k);
                if (d && !('value' in d)) { o[k] = v; return true; }
                if (d && !d.configurable) {
                    if (!d.writable) return false;
                    o[k] = v;
                    return true;
                }
                Object.defineProperty(o, k, { value: v, writable: !(a & 1), enumerable: !(a & 2),
                                              configurable: !(a & 4) });
                return true;
            } catch (e) { return false; }
        },
        accessor: function (o, k, r, a) {
            try {
                var d = Object.getOwnPropertyDescriptor(o, k);
                if (d && !d.configurable) return false;
                Object.defineProperty(o, k, {
                    get: function () { return r.get(k, this); },
                    set: (a & 1) ? undefined : function (v) { r.set(k, this, v); },
                    enumerable: !(a & 2), configurable: !(a & 4) });
                return true;
            } catch (e) { return false; }
        },
        keys: function (o) {
            var k = [];
            try { for (var p in o) k.push(p); } catch (e) { report(e); }
            return k;
        },
        call: function (f, t, a) { try { return f.apply(t, a); } catch (e) { report(e); } },
        evaluate: function (code) { try { return (0, eval)(code); } catch (e) { report(e); } },
        stack: function () { return new Error().stack; }
    };
})
