// The page's side of the bridge, kept small: hollin.require('hollin/exec') posts one
// command [callbackId, service, action, args] to the "hollin" message handler; the host
// answers through nativeCallback. Byte arguments travel as array-buffer objects.
(function () {
    'use strict';
    var callbacks = {};
    var nextId = 1;

    function toBase64(buffer) {
        var bytes = new Uint8Array(buffer), text = '';
        for (var i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
        return btoa(text);
    }
    function fromBase64(data) {
        var text = atob(data), bytes = new Uint8Array(text.length);
        for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        return bytes.buffer;
    }
    function massage(value) {
        if (value instanceof ArrayBuffer) return { HLNType: 'ArrayBuffer', data: toBase64(value) };
        if (ArrayBuffer.isView(value)) return massage(value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength));
        return value;
    }
    function unmassage(value) {
        if (value && value.HLNType === 'ArrayBuffer' && typeof value.data === 'string') return fromBase64(value.data);
        return value;
    }

    function exec(success, fail, service, action, args) {
        var callbackId = service + nextId++;
        if (success || fail) callbacks[callbackId] = { success: success, fail: fail };
        window.webkit.messageHandlers.hollin.postMessage([callbackId, service, action, (args || []).map(massage)]);
    }
    exec.nativeCallback = function (callbackId, status, message, keepCallback) {
        var callback = callbacks[callbackId];
        if (!callback) return;
        if (!keepCallback) delete callbacks[callbackId];
        var handler = (status === 0 || status === 1) ? callback.success : callback.fail;
        if (handler) handler(unmassage(message));
    };
    // Nothing is queued on this road: every call is posted at once.
    exec.nativeFetchMessages = function () { return ''; };
    exec.nativeEvalAndFetch = function (fn) {
        try { fn(); } catch (e) { console.log(e); }
        return exec.nativeFetchMessages();
    };

    // "deviceready" fires once the page has loaded and stays fired: a listener added
    // later (the host's launch-URL hand-off, for one) runs at once.
    var deviceReady = false;
    var addEventListener = document.addEventListener.bind(document);
    document.addEventListener = function (type, listener, options) {
        if (type === 'deviceready' && deviceReady) {
            setTimeout(function () { listener.call(document, new Event('deviceready')); }, 0);
            return;
        }
        addEventListener(type, listener, options);
    };
    window.addEventListener('load', function () {
        deviceReady = true;
        document.dispatchEvent(new Event('deviceready'));
    });

    window.hollin = {
        require: function (name) {
            if (name !== 'hollin/exec') throw new Error('unknown module ' + name);
            return exec;
        },
        fireDocumentEvent: function (type, data) {
            var event = new Event(type);
            if (data) for (var key in data) event[key] = data[key];
            document.dispatchEvent(event);
        }
    };
})();
