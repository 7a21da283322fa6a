// The bench page's runner, the same on every road: the native side evaluates
// hollinBench.run(mode, n, size); the page makes its calls to the "BenchEcho" service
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
    function done(mode, n, started, ok) {
        exec(null, null, 'BenchEcho', 'done', [{ mode: mode, n: n, ms: performance.now() - started, ok: ok }]);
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

    window.hollinBench = {
        // Set by the raw baseline's constant-text variant, whose one script text answers
        // the oldest call with its payload.
        constantAnswers: false,
        answerNext: function () {
            var call = pending.shift();
            if (call && call.success) call.success(call.message);
        },
        run: function (mode, n) {
            if (mode === 'seq') sequential(n);
            else if (mode === 'pipe') pipelined(n);
            else if (mode === 'big') large(n);
        }
    };
})();
