// The page's side of the bridge (example content, not part of the host). One script for
// both roads, chosen by what the page finds:
// - the "hollin" road (the loopback engine): window.webkit.messageHandlers.hollin is
//   there; each call posts one command [callbackId, service, action, args] at once;
// - the "hlb" road (the default engine): calls are queued and the page navigates a
//   hidden frame to "hlb://ready/<n>"; the host fetches the queue with
//   nativeFetchMessages(), and every script it runs through nativeEvalAndFetch() and
//   every result (nativeCallback) hands back the calls queued meanwhile.
// Byte arguments (an ArrayBuffer or a view) go as themselves on the "hollin" road, whose
// relay carries their bytes apart, and as array-buffer objects (base64) on the "hlb" road;
// array-buffer and multipart results reach the callbacks as ArrayBuffers and as one
// argument per part. A large array-buffer result may come as the ArrayBuffer itself,
// which unmassage passes through.
(function () {
    'use strict';
    var handlers = window.webkit && window.webkit.messageHandlers;
    var messageHandler = handlers && handlers.hollin;
    var road = messageHandler ? 'hollin' : 'hlb';

    var callbacks = {};
    var nextCallbackId = 1;

    // --- values on the wire ---
    // The engine's own base64 where it has one (many times faster on large buffers),
    // else btoa and atob over byte strings.
    var nativeBase64 = typeof Uint8Array.fromBase64 === 'function' && typeof Uint8Array.prototype.toBase64 === 'function';
    function toBase64(buffer) {
        var bytes = new Uint8Array(buffer), text = '';
        if (nativeBase64) return bytes.toBase64();
        for (var i = 0; i < bytes.length; i += 0x8000)
            text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
        return btoa(text);
    }
    function fromBase64(data) {
        if (nativeBase64) return Uint8Array.fromBase64(data).buffer;
        var text = atob(data), bytes = new Uint8Array(text.length);
        for (var i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
        return bytes.buffer;
    }
    function massage(value) {
        if (messageHandler && ArrayBuffer.isView(value))
            return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
        if (messageHandler && value instanceof ArrayBuffer) return value;
        if (value instanceof ArrayBuffer) return { HLNType: 'ArrayBuffer', data: toBase64(value) };
        if (ArrayBuffer.isView(value))
            return massage(value.buffer.slice(value.byteOffset, value.byteOffset + value.byteLength));
        return value;
    }
    function unmassage(value) {
        if (value && value.HLNType === 'ArrayBuffer' && typeof value.data === 'string') return fromBase64(value.data);
        return value;
    }
    // The arguments a result hands to its callback.
    function resultArguments(message) {
        if (message && message.HLNType === 'MultiPart' && Array.isArray(message.messages))
            return message.messages.map(unmassage);
        return [unmassage(message)];
    }

    // --- the "hlb" road's queue and signal frame ---
    var pendingCommands = [];
    var signalFrame = null;
    var signalPending = false;
    var signalCount = 0;
    function signalNative() {
        if (signalPending) return;
        signalPending = true;
        var url = 'hlb://ready/' + (++signalCount);
        if (signalFrame) {
            signalFrame.src = url;
            return;
        }
        // Given its URL before it joins the page, the frame never loads about:blank first.
        signalFrame = document.createElement('iframe');
        signalFrame.style.display = 'none';
        signalFrame.src = url;
        (document.body || document.documentElement).appendChild(signalFrame);
    }

    function exec(success, fail, service, action, args) {
        var callbackId = service + nextCallbackId++;
        if (success || fail) callbacks[callbackId] = { success: success, fail: fail };
        var command = [callbackId, service, action, (args || []).map(massage)];
        if (messageHandler) {
            messageHandler.postMessage(command);
        } else {
            pendingCommands.push(JSON.stringify(command));
            signalNative();
        }
    }
    exec.road = road;

    // The queued calls as one JSON array text ("" when none), emptying the queue.
    exec.nativeFetchMessages = function () {
        signalPending = false;
        if (!pendingCommands.length) return '';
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
    // status 0: no result (the callback only stays or goes); 1: OK; anything else: an error.
    exec.nativeCallback = function (callbackId, status, message, keepCallback) {
        var callback = callbacks[callbackId];
        if (callback) {
            if (!keepCallback) delete callbacks[callbackId];
            var handler = status === 1 ? callback.success : status > 1 ? callback.fail : null;
            try {
                if (handler) handler.apply(null, resultArguments(message));
            } catch (e) {
                console.log('Error in callback ' + callbackId + ': ' + e);
            }
        }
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

    // An event of this type with the data's fields on it.
    function fire(target, type, data) {
        var event = new Event(type);
        if (data) for (var key in data) event[key] = data[key];
        target.dispatchEvent(event);
    }

    var modules = { 'hollin/exec': exec };
    window.hollin = {
        modules: modules,
        require: function (id) {
            if (!(id in modules)) throw new Error('module ' + id + ' not found');
            return modules[id];
        },
        fireDocumentEvent: function (type, data) { fire(document, type, data); },
        // Native events for the window (the keyboard's "native.keyboardshow" ...).
        fireWindowEvent: function (type, data) { fire(window, type, data); },
        // The plugins' page-side state the host sets by script.
        plugins: { Keyboard: { isVisible: false } }
    };
})();
