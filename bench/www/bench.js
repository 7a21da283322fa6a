// The bench page's runner, the same on every road: the native side evaluates
// hollinBench.run(mode, n[, url]); the page makes its calls to the "BenchEcho" service
// through hollin.require('hollin/exec') and, when done, reports its own total time in
// one more call, "done". The native side times the calls as they arrive.
(function () {
    'use strict';
    var pending = [];  // calls awaiting a constant-text answer (see answerNext)
    function exec(success, fail, service, action, args) {
        if (window.hollinBench.constantAnswers && action !== 'done')
            pending.push({ success: success, message: action === 'echo' ? args[0] : null });
        hollin.require('hollin/exec')(success, fail, service, action, args);
    }
    function done(mode, n, started, ok, times) {
        exec(null, null, 'BenchEcho', 'done', [{ mode: mode, n: n, ms: performance.now() - started, ok: ok, times: times }]);
    }

    // n calls one after the other: each is made in the answer of the one before.
    function sequential(n) {
        var i = 0, ok = true, started = performance.now();
        function next(answer) {
            if (i > 0 && answer !== 'echo ' + (i - 1)) ok = false;
            if (i === n) return done('seq', n, started, ok);
            exec(next, function () { ok = false; next(); }, 'BenchEcho', 'echo', ['echo ' + i++]);
        }
        next();
    }

    // n calls made at once; done when the last answer came.
    function pipelined(n) {
        var answered = 0, ok = true, started = performance.now();
        function answer(expected) {
            return function (message) {
                if (message !== expected) ok = false;
                if (++answered === n) done('pipe', n, started, ok);
            };
        }
        for (var i = 0; i < n; i++)
            exec(answer('echo ' + i), function () { ok = false; }, 'BenchEcho', 'echo', ['echo ' + i]);
    }

    // One call answered with `size` bytes as an array buffer.
    function large(size) {
        var started = performance.now();
        exec(function (buffer) {
            done('big', size, started, buffer instanceof ArrayBuffer && buffer.byteLength === size);
        }, function () { done('big', size, started, false); }, 'BenchEcho', 'big', [size]);
    }

    // The in-app browser ("InAppBrowser": the host's plugin, or the raw baseline's second
    // view). n times: open `url` shown, time it until "loadstop" reaches this page, close
    // it and await "exit". The report holds each opening's milliseconds.
    function browse(n, url) {
        var times = [], ok = true, started = performance.now();
        function next() {
            if (times.length === n) return done('open', n, started, ok, times);
            var opened = performance.now(), stopped = false;
            function event(e) {
                if (!e || !e.type) return;
                if ((e.type === 'loadstop' || e.type === 'loaderror') && !stopped) {
                    stopped = true;
                    if (e.type === 'loaderror') ok = false;
                    times.push(performance.now() - opened);
                    exec(null, null, 'InAppBrowser', 'close', []);
                } else if (e.type === 'exit') {
                    next();
                }
            }
            exec(event, event, 'InAppBrowser', 'open', [url, '_blank']);
        }
        next();
    }

    // n injections of "1+1", one after the other, into a hidden browser on `url`: each
    // timed from the call to its answer ([2]).
    function inject(n, url) {
        var times = [], ok = true, started = performance.now(), loaded = false;
        function next() {
            if (times.length === n) return exec(null, null, 'InAppBrowser', 'close', []);
            var asked = performance.now();
            exec(function (answer) {
                times.push(performance.now() - asked);
                if (!answer || answer[0] !== 2) ok = false;
                next();
            }, function () { ok = false; times.push(0); next(); }, 'InAppBrowser', 'injectScriptCode', ['1+1']);
        }
        function event(e) {
            if (!e || !e.type) return;
            if ((e.type === 'loadstop' || e.type === 'loaderror') && !loaded) {
                loaded = true;
                if (e.type === 'loaderror') ok = false;
                next();
            } else if (e.type === 'exit') {
                done('inject', n, started, ok, times);
            }
        }
        exec(event, event, 'InAppBrowser', 'open', [url, '_blank', 'hidden=yes']);
    }

    window.hollinBench = {
        // Set by the raw baseline's constant-text variant, whose one script text answers
        // the oldest call with its payload.
        constantAnswers: false,
        answerNext: function () {
            var call = pending.shift();
            if (call && call.success) call.success(call.message);
        },
        run: function (mode, n, url) {
            if (mode === 'seq') sequential(n);
            else if (mode === 'pipe') pipelined(n);
            else if (mode === 'big') large(n);
            else if (mode === 'open') browse(n, url);
            else if (mode === 'inject') inject(n, url);
        }
    };
})();
