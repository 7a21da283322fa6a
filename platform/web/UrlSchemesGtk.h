#pragma once
// Installs the app's URL schemes registered on WebSession on WebKit's default web context
// (every web view uses it), once, when the first web view is made: each is CORS-enabled and
// secure, so pages of the loopback origin may fetch it and show its images. WebKit asks on
// the main thread; the handler runs on a worker thread (GTask), and the answer is finished
// back on the main thread, a file body as a stream of the open file, never read whole.
// Only views marked with markAppWebView (the host's own) are answered by the handler.
// Main thread only.
typedef struct _WebKitWebView WebKitWebView;

namespace plat {

void installUrlSchemesGtk();
void markAppWebView(WebKitWebView* view);

}  // namespace plat
