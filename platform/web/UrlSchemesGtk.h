#pragma once
// Installs the app's URL schemes registered on WebSession on WebKit's default web context
// (every web view uses it), once, when the first web view is made: each is CORS-enabled and
// secure, so pages of the loopback origin may fetch it and show its images. WebKit asks on
// the main thread; the handler runs on a worker thread (GTask), and the answer is finished
// back on the main thread, a file body as a stream of the open file, never read whole.
//
// Only views marked with markAppWebView (the host's own) are answered by the handler, and
// only while their top-level page (as it was at its last commit, setCommittedPage) is an
// app page (WebSession::respond). WebKit tells the handler neither the frame nor, for
// images, scripts, style sheets and media, the origin of a request, so each app view also
// gets the frame guard: a content rule list, compiled once per set of schemes and app
// origins, that blocks the app's schemes in the web process for every frame whose URL is
// not a file URL or of an app origin (cross-origin frames, their blank frames). Until the
// guard is on a view, its requests are refused.
// Main thread only.
typedef struct _WebKitWebView WebKitWebView;

namespace plat {

void installUrlSchemesGtk();
void markAppWebView(WebKitWebView* view);
// The URL of the top-level document `view` shows, at each commit.
void setCommittedPage(WebKitWebView* view, const char* uri);

}  // namespace plat
