// The page side of the "hlb" bridge road (the default engine). A call is queued as a
// command [callbackId, service, action, args]; the page then navigates a hidden frame
// to the "hlb" scheme, and the native side fetches the whole queue with
// nativeFetchMessages(). Every script the native side runs through nativeEvalAndFetch()
// and every result (nativeCallback) hands back the calls queued meanwhile.
//
// Works alone or next to hollin.js: it adds to an existing window.hollin and its module
// table and only defines what is missing.
(function () {
    'use strict';
    var hollin = window.hollin = window.hollin || {};
    var modules = hollin.modules = hollin.modules || {};
    if (typeof hollin.require !== 'function') {
        hollin.require = function (id) {
            if (!(id in modules))
                throw new Error('module ' + id + ' not found');
            return modules[id];
        };
    }

    var pendingCommands = [];
    var callbacks = {};
    var nextCallbackId = Math.floor(Math.random() * 2000000000);
    var signalFrame = null;
    var signalPending = false;
    var signalCount = 0;

    function signalNative() {
        if (signalPending)
            return;
        signalPending = true;
        if (!signalFrame) {
            signalFrame = document.createElement('iframe');
            signalFrame.style.display = 'none';
            (document.body || document.documentElement).appendChild(signalFrame);
        }
        signalFrame.src = 'hlb://ready/' + (++signalCount);
    }

    function exec(success, fail, service, action, args) {
        var callbackId = service + nextCallbackId++;
        if (success || fail)
            callbacks[callbackId] = { success: success, fail: fail };
        pendingCommands.push(JSON.stringify([callbackId, service, action, args || []]));
        signalNative();
    }

    // The queued calls as one JSON array text ("" when none), emptying the queue.
    exec.nativeFetchMessages = function () {
        signalPending = false;
        if (!pendingCommands.length)
            return '';
        var batch = '[' + pendingCommands.join(',') + ']';
        pendingCommands = [];
        return batch;
    };

    exec.nativeEvalAndFetch = function (fn) {
        try {
            fn();
        } catch (e) {
            console.log('exception nativeEvalAndFetch : ' + e);
        }
        return exec.nativeFetchMessages();
    };

    // status 0: no result; 1: OK; anything else: an error.
    exec.nativeCallback = function (callbackId, status, message, keepCallback) {
        var callback = callbacks[callbackId];
        if (callback) {
            if (!keepCallback)
                delete callbacks[callbackId];
            try {
                if (status === 1 && callback.success)
                    callback.success(message);
                else if (status > 1 && callback.fail)
                    callback.fail(message);
            } catch (e) {
                console.log('Error in callback ' + callbackId + ': ' + e);
            }
        }
        return exec.nativeFetchMessages();
    };

    modules['hollin/exec'] = exec;
})();
