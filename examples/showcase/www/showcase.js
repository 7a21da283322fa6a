// The showcase's checks of the bridge. Each check calls the Showcase test plugin and
// compares what comes back; its outcome is shown in the page and logged through the
// host's log (Console → HLNLogger). At the end the page reports its verdict to the
// plugin, which sets hollin-run's exit status.
(function () {
    'use strict';
    var exec = hollin.require('hollin/exec');
    // A check ends when what it waits for comes, however long that takes on a busy machine
    // (the media layer's first start takes seconds there): this only names a check that
    // never ends, inside the run's own limit, instead of leaving the report unsent.
    var hangMs = 60000;
    var checks = [];
    var outcomes = [];
    var lifeCycleEvents = [];

    function log(text) {
        exec(null, null, 'Console', 'logLevel', ['LOG', 'showcase: ' + text]);
    }

    // One call to a plugin as a promise of { status: 'ok' | 'error', args: [...] }; a
    // call without an answer in time rejects.
    function callService(service, action, args) {
        return new Promise(function (resolve, reject) {
            var timer = setTimeout(function () { reject(new Error('no answer to ' + action)); }, hangMs);
            exec(function () { clearTimeout(timer); resolve({ status: 'ok', args: [].slice.call(arguments) }); },
                 function () { clearTimeout(timer); resolve({ status: 'error', args: [].slice.call(arguments) }); },
                 service, action, args);
        });
    }
    function call(action, args) { return callService('Showcase', action, args); }

    // Equality of JSON values whatever the order of object keys (the host keeps
    // objects sorted by key).
    function same(a, b) {
        if (a === b) return a !== 0 || 1 / a === 1 / b;
        if (typeof a !== 'object' || typeof b !== 'object' || a === null || b === null) return false;
        if (Array.isArray(a) !== Array.isArray(b)) return false;
        var keys = Object.keys(a);
        if (keys.length !== Object.keys(b).length) return false;
        return keys.every(function (key) { return Object.prototype.hasOwnProperty.call(b, key) && same(a[key], b[key]); });
    }
    function bytesOf(buffer) {
        return buffer instanceof ArrayBuffer ? Array.prototype.slice.call(new Uint8Array(buffer)) : null;
    }
    function show(value) {
        return value instanceof ArrayBuffer ? 'ArrayBuffer[' + bytesOf(value).join(',') + ']' : JSON.stringify(value);
    }

    // Every value comes back unchanged from the echo action.
    function echoes(values) {
        return values.reduce(function (previous, value) {
            return previous.then(function () {
                return call('echo', [value]).then(function (answer) {
                    if (answer.status !== 'ok' || answer.args.length !== 1 || !same(answer.args[0], value))
                        throw new Error('sent ' + show(value) + ', got ' + answer.status + ' ' + show(answer.args[0]));
                });
            });
        }, Promise.resolve()).then(function () { return values.length + ' values'; });
    }

    function check(name, run) { checks.push({ name: name, run: run }); }
    // The promise, or a rejection with `message` when it has not settled in time.
    function within(promise, message) {
        return Promise.race([promise, new Promise(function (resolve, reject) {
            setTimeout(function () { reject(new Error(message)); }, hangMs);
        })]);
    }

    check('echo strings', function () {
        return echoes(['plain', '', 'grüße – 日本語 – ελληνικά – 🎉', 'quotes " and \' and \\ backslash',
                       'line\u2028separator\u2029paragraph', 'tab\tnew\nline\r', '</script><b>bold?</b>',
                       'nul\u0000inside']);
    });
    check('echo numbers', function () {
        return echoes([0, 42, -7, 3.25, 0.1, -1.5e-7, 1e300, 9007199254740991, -9007199254740991]);
    });
    check('echo booleans and null', function () { return echoes([true, false, null]); });
    check('echo nested arrays and objects', function () {
        return echoes([[], {}, [1, [2, [3, ['four']]]],
                       { b: [true, null, { 'ключ': 'значение', empty: [] }], a: { nested: { deeper: [1.5, 'x'] } } }]);
    });
    check('array buffer round trip', function () {
        var sent = new Uint8Array(256);
        for (var i = 0; i < sent.length; i++) sent[i] = i;
        return call('echoArrayBuffer', [sent.buffer]).then(function (answer) {
            var got = bytesOf(answer.args[0]);
            if (answer.status !== 'ok' || !got || got.length !== 256 || !got.every(function (b, i) { return b === i; }))
                throw new Error('got ' + answer.status + ' ' + show(answer.args[0]));
            return '256 bytes, 0 to 255';
        });
    });
    check('multipart result', function () {
        return call('multipart', [new Uint8Array([1, 2, 254]), 'text', 2, { k: [true] }]).then(function (answer) {
            var a = answer.args;
            if (answer.status !== 'ok' || a.length !== 4 || !same(bytesOf(a[0]), [1, 2, 254]) || a[1] !== 'text'
                || a[2] !== 2 || !same(a[3], { k: [true] }))
                throw new Error('got ' + answer.status + ' ' + a.map(show).join(' | '));
            return 'bytes, a string, a number and an object as four arguments';
        });
    });
    check('kept callback', function () {
        return new Promise(function (resolve, reject) {
            var received = [];
            var timer = setTimeout(function () { reject(new Error('got ' + JSON.stringify(received))); }, hangMs);
            exec(function (value) {
                received.push(value);
                if (received.length === 3) {
                    clearTimeout(timer);
                    // Nothing more may arrive on the closed callback.
                    setTimeout(function () {
                        if (same(received, [1, 2, 3])) resolve('three results on one callback');
                        else reject(new Error('got ' + JSON.stringify(received)));
                    }, 200);
                }
            }, function (error) { clearTimeout(timer); reject(new Error('error ' + show(error))); },
            'Showcase', 'keep', [3]);
        });
    });
    check('error result', function () {
        return call('fail', ['failed on purpose']).then(function (answer) {
            if (answer.status !== 'error' || answer.args[0] !== 'failed on purpose')
                throw new Error('got ' + answer.status + ' ' + show(answer.args[0]));
            return 'the error callback got the message';
        });
    });
    check('deviceready', function () {
        // It has fired (the checks start on it) and stays fired for a late listener.
        return new Promise(function (resolve, reject) {
            var timer = setTimeout(function () { reject(new Error('a late listener was not called')); }, hangMs);
            document.addEventListener('deviceready', function () { clearTimeout(timer); resolve('fired, and sticky'); });
        });
    });
    check('served from the engine\'s origin', function () {
        var ok = exec.road === 'hollin' ? /^http:\/\/localhost:\d+$/.test(location.origin) : location.protocol === 'file:';
        if (!ok) throw new Error('the ' + exec.road + ' road at ' + location.href);
        return location.origin;
    });
    check('device information', function () {
        return callService('Device', 'getDeviceInfo', []).then(function (first) {
            return callService('Device', 'getDeviceInfo', []).then(function (second) {
                var info = first.args[0] || {};
                var keys = Object.keys(info).sort().join(' ');
                if (first.status !== 'ok' || keys !== 'hollin isVirtual manufacturer model platform uuid version'
                    || info.platform !== 'iOS' || info.isVirtual !== false || info.hollin !== '4.5.3' || !info.model
                    || !/^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$/.test(info.uuid))
                    throw new Error('got ' + first.status + ' ' + show(info));
                if (second.status !== 'ok' || !second.args[0] || second.args[0].uuid !== info.uuid)
                    throw new Error('the identifier changed to ' + show(second.args[0]));
                return info.model + ', system ' + info.version + ', the same identifier on every call';
            });
        });
    });
    check('URL-scheme availability', function () {
        var urls = ['hollin-showcase-unregistered://item', 'not a URL'];
        return Promise.all(urls.map(function (url) {
            return callService('AppAvailability', 'checkAvailability', [url]);
        })).then(function (answers) {
            answers.forEach(function (answer, i) {
                if (answer.status !== 'error' || answer.args[0] !== false)
                    throw new Error(urls[i] + ': got ' + answer.status + ' ' + show(answer.args[0]));
            });
            return 'a scheme no application handles and a text with blanks answer false';
        });
    });
    check('push messages', function () {
        // The showcase has no push settings: no token, but topics and registration answer.
        return callService('PushBridge', 'getToken', []).then(function (token) {
            if (token.status !== 'ok' || token.args[0] !== null)
                throw new Error('getToken: ' + token.status + ' ' + show(token.args[0]));
            return callService('PushBridge', 'subscribeToTopic', ['showcase']);
        }).then(function (topic) {
            if (topic.status !== 'ok' || topic.args[0] !== 'showcase')
                throw new Error('subscribeToTopic: ' + topic.status + ' ' + show(topic.args[0]));
            return callService('PushBridge', 'registerNotification', []);
        }).then(function (registered) {
            if (registered.status !== 'ok')
                throw new Error('registerNotification: ' + registered.status);
            return 'no token without settings, a topic and the registration answered';
        });
    });
    check('ads', function () {
        // No ad server is configured: the banner's load fails with that reason; without an
        // interstitial the show action answers its error; destroying the banner gives the
        // page its whole height back.
        var height = window.innerHeight;
        var failed = new Promise(function (resolve) {
            document.addEventListener('ads.banner.events.LOAD_FAIL', function listener(event) {
                document.removeEventListener('ads.banner.events.LOAD_FAIL', listener);
                resolve(event);
            });
        });
        return callService('Ads', 'createBannerView', [{ adSize: 'BANNER' }]).then(function (created) {
            if (created.status !== 'ok') throw new Error('createBannerView: ' + created.status);
            return within(failed, 'no ads.banner.events.LOAD_FAIL');
        }).then(function (event) {
            if (event.adType !== 'banner' || event.error !== 'No ad server is configured.')
                throw new Error('LOAD_FAIL: ' + event.adType + ' ' + event.error);
            return callService('Ads', 'showInterstitialAd', []);
        }).then(function (shown) {
            if (shown.status !== 'error' || String(shown.args[0]).indexOf('interstitialAd is null') !== 0)
                throw new Error('showInterstitialAd: ' + shown.status + ' ' + show(shown.args[0]));
            return callService('Ads', 'destroyBannerView', []);
        }).then(function () {
            return within(new Promise(function (resolve) {
                (function wait() {
                    if (window.innerHeight === height) resolve();
                    else setTimeout(wait, 50);
                })();
            }), 'the page stayed ' + window.innerHeight + ' high, not ' + height);
        }).then(function () {
            return 'the banner fails without a server, no interstitial, the page whole again';
        });
    });
    check('files', function () {
        // A text written to the temporary file system, then read back as text and as bytes.
        var file = 'hlnfile://localhost/temporary/showcase.txt';
        var text = 'showcase \u00e9';
        return callService('File', 'write', [file, text, 0]).then(function (written) {
            if (written.status !== 'ok' || written.args[0] !== 11)
                throw new Error('write: ' + written.status + ' ' + show(written.args[0]));
            return callService('File', 'readAsText', [file, 'UTF-8', 0, -1]);
        }).then(function (read) {
            if (read.status !== 'ok' || read.args[0] !== text)
                throw new Error('readAsText: ' + read.status + ' ' + show(read.args[0]));
            return callService('File', 'readAsArrayBuffer', [file, 9, -1]);
        }).then(function (bytes) {
            var got = bytes.args[0] instanceof ArrayBuffer ? bytesOf(bytes.args[0]) : [];
            if (bytes.status !== 'ok' || got.join(',') !== '195,169')
                throw new Error('readAsArrayBuffer: ' + bytes.status + ' ' + show(got));
            return '11 bytes written, read back as text and as bytes';
        });
    });

    check('photo library', function () {
        // An asset the library does not hold: its entry is made all the same, reading it
        // answers "not found" (1) and removing it is refused (9), as for every asset.
        var asset = 'assets-library://asset/asset.JPG?id=showcase-none&ext=JPG';
        return callService('File', 'resolveLocalFileSystemURI', [asset]).then(function (entry) {
            var value = entry.args[0] || {};
            if (entry.status !== 'ok' || value.filesystemName !== 'assets-library' || value.name !== 'asset.JPG?id=showcase-none&ext=JPG')
                throw new Error('resolveLocalFileSystemURI: ' + entry.status + ' ' + show(value));
            return callService('File', 'readAsArrayBuffer', [asset, 0, -1]);
        }).then(function (read) {
            if (read.status !== 'error' || read.args[0] !== 1)
                throw new Error('readAsArrayBuffer: ' + read.status + ' ' + show(read.args[0]));
            return callService('File', 'remove', [asset]);
        }).then(function (removed) {
            if (removed.status !== 'error' || removed.args[0] !== 9)
                throw new Error('remove: ' + removed.status + ' ' + show(removed.args[0]));
            return 'a missing asset is an entry, reads as not found and cannot be removed';
        });
    });

    check('contacts', function () {
        // Read-only: the person's own address book is left as it is.
        return callService('Contacts', 'search', [['name'], { filter: 'showcase-nobody-holds-this', multiple: true }]).then(function (found) {
            if (found.status !== 'ok' || show(found.args[0]) !== '[]')
                throw new Error('search: ' + found.status + ' ' + show(found.args[0]));
            return callService('Contacts', 'remove', [-1]);
        }).then(function (removed) {
            if (removed.status !== 'error' || removed.args[0] !== 1)
                throw new Error('remove: ' + removed.status + ' ' + show(removed.args[0]));
            return 'a search for a text no contact holds finds none; removing -1 is an invalid argument';
        });
    });

    check('status bar events', function () {
        // The kept callback reports the visibility, then every change that hide and show make.
        return new Promise(function (resolve, reject) {
            var seen = [];
            var timer = setTimeout(function () { reject(new Error('got ' + JSON.stringify(seen))); }, hangMs);
            exec(function (visible) {
                seen.push(visible);
                if (seen.length === 1) exec(null, null, 'StatusBar', 'hide', []);
                else if (seen.length === 2) exec(null, null, 'StatusBar', 'show', []);
                else if (seen.length === 3) {
                    clearTimeout(timer);
                    if (same(seen, [true, false, true])) resolve('visible, hidden, visible again');
                    else reject(new Error('got ' + JSON.stringify(seen)));
                }
            }, function (error) { clearTimeout(timer); reject(new Error('error ' + show(error))); },
            'StatusBar', '_ready', []);
        });
    });

    check('keyboard', function () {
        // Focus on a text field is the desktop's keyboard (height 0); close blurs the field.
        function windowEvent(type) {
            return new Promise(function (resolve) {
                window.addEventListener(type, function once(event) {
                    window.removeEventListener(type, once);
                    resolve(event);
                });
            });
        }
        var field = document.createElement('input');
        document.body.appendChild(field);
        var shown = windowEvent('native.keyboardshow');
        field.focus();
        return within(shown, 'no keyboard event on focus').then(function (event) {
            if (event.keyboardHeight !== 0 || hollin.plugins.Keyboard.isVisible !== true)
                throw new Error('shown with ' + show(event.keyboardHeight) + ', visible ' + hollin.plugins.Keyboard.isVisible);
            var hidden = windowEvent('native.keyboardhide');
            exec(null, null, 'Keyboard', 'close', []);
            return within(hidden, 'no hide event after close');
        }).then(function () {
            var blurred = document.activeElement !== field;
            field.remove();
            if (hollin.plugins.Keyboard.isVisible !== false || !blurred)
                throw new Error('after close: visible ' + hollin.plugins.Keyboard.isVisible + ', blurred ' + blurred);
            return 'shown with height 0 on focus, hidden by close';
        });
    });
    check('screen orientation', function () {
        return callService('ScreenOrientation', 'screenOrientation', [8]).then(function (lock) {
            return callService('ScreenOrientation', 'screenOrientation', [15]).then(function (unlock) {
                return callService('ScreenOrientation', 'screenOrientation', [0]).then(function (empty) {
                    if (lock.status !== 'ok' || unlock.status !== 'ok' || empty.status !== 'error'
                        || empty.args[0] !== 'Invalid orientation mask')
                        throw new Error('got ' + [lock, unlock, empty].map(function (a) {
                            return a.status + ' ' + show(a.args[0]);
                        }).join(', '));
                    return 'a lock and an unlock answered, an empty mask refused';
                });
            });
        });
    });
    check('sharing', function () {
        // Nothing is shared: no clipboard, no photo library, no program started.
        return callService('SocialSharing', 'available', []).then(function (available) {
            if (available.status !== 'ok' || available.args[0] !== 1)
                throw new Error('available: got ' + available.status + ' ' + show(available.args[0]));
            return callService('SocialSharing', 'canShareVia', [null, null, null, null, 'hollin.showcase.nothing']);
        }).then(function (answer) {
            if (answer.status !== 'error' || answer.args[0] !== 'not available')
                throw new Error('canShareVia: got ' + answer.status + ' ' + show(answer.args[0]));
            return 'the share sheet is there; a service the desktop does not offer is not available';
        });
    });

    // The in-app browser is opened (hidden, a page of the app) when the checks start: its
    // web content process takes a while to start, and the other checks run meanwhile.
    var browser = { events: [] };
    function openBrowser() {
        browser.loadstop = new Promise(function (resolve) { browser.stopped = resolve; });
        browser.exit = new Promise(function (resolve) { browser.exited = resolve; });
        function note(event) {
            if (!event || !event.type)
                return;
            browser.events.push(event.type);
            if (event.type === 'loadstop') browser.stopped();
            if (event.type === 'exit') browser.exited();
        }
        exec(note, note, 'InAppBrowser', 'open', ['browser.html', '_blank', 'hidden=yes']);
    }
    check('in-app browser', function () {
        var waited = new Promise(function (resolve, reject) {
            setTimeout(function () { reject(new Error('no loadstop: ' + browser.events.join(', '))); }, hangMs);
        });
        return Promise.race([browser.loadstop, waited]).then(function () {
            return callService('InAppBrowser', 'injectScriptCode', ['1+1']);
        }).then(function (answer) {
            if (answer.status !== 'ok' || !same(answer.args[0], [2]))
                throw new Error('injectScriptCode 1+1: ' + answer.status + ' ' + show(answer.args[0]));
            exec(null, null, 'InAppBrowser', 'close', []);
            return within(browser.exit, 'no exit after close: ' + browser.events.join(', '));
        }).then(function () { return 'loadstop, 1+1 answered [2], exit after close'; });
    });
    check('capture', function () {
        // The supported modes reach the page (here without a camera: none), then the format
        // data of a quarter of a second of silence in the app's own folder.
        var modes = new Promise(function (resolve) {
            navigator.device = navigator.device || {};
            navigator.device.capture = navigator.device.capture || {};
            navigator.device.capture.setSupportedModes = resolve;
        });
        exec(null, null, 'Capture', 'getMediaModes', []);
        var written;
        var noModes = new Promise(function (resolve, reject) {
            setTimeout(function () { reject(new Error('no supported modes reached the page')); }, hangMs);
        });
        return Promise.race([modes, noModes]).then(function (supported) {
            if (!supported || !('image' in supported) || !('video' in supported) || supported.audio !== null)
                throw new Error('setSupportedModes: ' + show(supported));
            written = supported;
            return callService('File', 'requestAllPaths', []);
        }).then(function (paths) {
            var folder = decodeURIComponent(new URL(paths.args[0].applicationDirectory).pathname);
            return callService('Capture', 'getFormatData', [folder + 'www/quiet.wav']);
        }).then(function (format) {
            var data = format.args[0] || {};
            if (format.status !== 'ok' || Math.abs(data.duration - 0.25) > 0.01 || data.codecs !== null)
                throw new Error('getFormatData: ' + format.status + ' ' + show(data));
            return 'modes reached the page (image ' + (written.image ? 'yes' : 'none') + '), a ' + data.duration.toFixed(2) + ' s WAV';
        });
    });
    check('camera', function () {
        // The main road needs a person; here: cleanup answers, and a source no device has is refused.
        return callService('Camera', 'cleanup', []).then(function (cleanup) {
            if (cleanup.status !== 'ok')
                throw new Error('cleanup: ' + cleanup.status + ' ' + show(cleanup.args[0]));
            return callService('Camera', 'takePicture', [50, 1, 7]);
        }).then(function (taken) {
            if (taken.status !== 'error' || taken.args[0] !== 'No camera available')
                throw new Error('takePicture: ' + taken.status + ' ' + show(taken.args[0]));
            return 'cleanup answered, source type 7 has no camera';
        });
    });

    check('streaming', function () {
        // A quarter of a second of silence from the app's own folder, played to its end (the
        // media layer starts on this first use, slowly under the sanitizers).
        return new Promise(function (resolve, reject) {
            var timer = setTimeout(function () { reject(new Error('no answer to playAudio')); }, hangMs);
            function answered(status) {
                return function (value) {
                    clearTimeout(timer);
                    if (status === 'ok' && value === true)
                        resolve('a short silent WAV played to its end');
                    else
                        reject(new Error('playAudio: ' + status + ' ' + show(value)));
                };
            }
            exec(answered('ok'), answered('error'), 'StreamingMedia', 'playAudio',
                 [new URL('quiet.wav', location.href).href, null]);
        });
    });

    function record(name, ok, detail) {
        outcomes.push({ name: name, ok: ok });
        var item = document.createElement('li');
        item.className = ok ? 'pass' : 'fail';
        var mark = document.createElement('span');
        mark.className = 'mark';
        mark.textContent = ok ? '✔ ' : '✘ ';
        item.appendChild(mark);
        item.appendChild(document.createTextNode(name + ' '));
        var note = document.createElement('span');
        note.className = 'detail';
        note.textContent = '(' + detail + ')';
        item.appendChild(note);
        document.getElementById('checks').appendChild(item);
        log('check ' + (ok ? 'passed' : 'FAILED') + ': ' + name + ' (' + detail + ')');
    }

    function runChecks() {
        document.getElementById('where').textContent = 'Road "' + exec.road + '", origin ' + location.origin;
        return checks.reduce(function (previous, c) {
            return previous.then(function () {
                return Promise.resolve().then(c.run).then(function (detail) { record(c.name, true, detail); },
                                                           function (error) { record(c.name, false, error.message); });
            });
        }, Promise.resolve()).then(report);
    }

    function report() {
        var failed = outcomes.filter(function (o) { return !o.ok; }).map(function (o) { return o.name; });
        var passed = failed.length === 0;
        var summary = (outcomes.length - failed.length) + ' of ' + outcomes.length + ' on the "' + exec.road
            + '" road, origin ' + location.origin + ', life-cycle events seen: '
            + (lifeCycleEvents.join(' ') || 'none') + (passed ? '' : '; failed: ' + failed.join(', '));
        var verdict = document.getElementById('verdict');
        verdict.className = passed ? 'pass' : 'fail';
        verdict.textContent = passed ? 'All ' + outcomes.length + ' checks passed' : failed.length + ' checks failed';
        document.getElementById('events').textContent = 'Life-cycle events seen: ' + (lifeCycleEvents.join(', ') || 'none');
        exec(null, null, 'Showcase', 'report', [passed, summary]);
    }

    ['resign', 'pause', 'resume', 'active'].forEach(function (type) {
        document.addEventListener(type, function () { lifeCycleEvents.push(type); });
    });
    document.addEventListener('deviceready', function once() {
        document.removeEventListener('deviceready', once);
        lifeCycleEvents.push('deviceready');
        openBrowser();
        runChecks();
    });
})();
