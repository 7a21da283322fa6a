/* A stand-alone reproduction, on the raw WebKitGTK 6.0 API, of the cost of signalling a
 * host by sending a hidden frame to a private scheme. The page (file origin) sets
 * frame.src = "hlb://ready/<n>"; the host answers each call with one evaluation.
 *
 *   hlb_signal_repro MODE CALLS [BLOCK]
 *
 * Prints the median microseconds per call of each block of calls (the first blocks, every
 * tenth, the last), how many signals the host heard, and how many sources the default main
 * context holds at the end against the first call.
 *
 * MODE is how the host hears and ends a signal, plus how calls follow each other:
 *   ignore        decide-policy answers "ignore" for hlb:
 *   later         the same, answered on a later main-loop pass
 *   use           decide-policy answers "use" (no handler: the frame's load fails)
 *   scheme        hlb: is a registered URI scheme; its handler answers an empty text/html
 *   scheme-error  the handler finishes the request with an error
 *   scheme-204    the handler answers status 204 (no content)
 *   fresh         as ignore, with a new frame for every signal (the old one removed)
 * and a suffix:
 *   (none)        each signal is answered by a fetch, in whose evaluation the page signals
 *                 again (one navigation at a time)
 *   -extra        as (none), plus one more evaluation sent before the signal's decision
 *   -drain        the bridge's answer road: each evaluation signals the next call and
 *                 returns it, and the host evaluates the next one at once, so the page
 *                 sends the frame on while the last navigation's decision is on its way
 *   -drain-later  as -drain, the next evaluation 1 ms later
 *   -drain-hold   as -drain, the next evaluation only after the signal's decision (on a
 *                 later pass), the road HLNUIWebViewEngine takes
 *
 * Measured on WebKitGTK 2.50.6 (5,000 calls): every -drain mode leaves one main-context
 * source per call, whatever the decision or the scheme handler answers (ignore-drain 4929,
 * scheme-drain 5018, scheme-204-drain 4959, later-drain 4894, use-drain 4765 sources for 39
 * at the start), and each source slows every later main-loop pass; -drain-later leaves
 * fewer (85 after 3,000); ignore, ignore-extra and ignore-drain-hold leave none (42).
 *
 * Build: cc -O2 hlb_signal_repro.c $(pkg-config --cflags --libs webkitgtk-6.0) -o repro
 * Run:   GSK_RENDERER=cairo xvfb-run -a ./repro ignore-drain 20000
 */
#include <gtk/gtk.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>
#include <webkit/webkit.h>

static const char *mode;
static long calls, block = 1000, done, signals;
static gint64 last;
static gint64 *times;
static WebKitWebView *view;
static GMainLoop *loop;
static guint sourcesAtStart;
static gboolean fresh, drained, holding;
static long unclaimed;

static const char page[] =
    "<!doctype html><html><body><script>\n"
    "var frame = null, n = 0, fresh = %s;\n"
    "function signal() {\n"
    "  var url = 'hlb://ready/' + (++n);\n"
    "  if (frame && fresh) { frame.remove(); frame = null; }\n"
    "  if (frame) { frame.src = url; return; }\n"
    "  frame = document.createElement('iframe'); frame.style.display = 'none'; frame.src = url;\n"
    "  document.body.appendChild(frame);\n"
    "}\n"
    "function fetchMessages() { signal(); return '[]'; }\n"
    /* the drained road: each answer signals the next call and hands it over at once */
    "function drain() { signal(); return '1'; }\n"
    "function fetchNothing() { return ''; }\n"
    "</script></body></html>\n";

static int compare(const void *a, const void *b)
{
    gint64 x = *(const gint64 *)a, y = *(const gint64 *)b;
    return x < y ? -1 : x > y;
}

/* The number of sources attached to the default main context: every id up to a fresh one's. */
static guint liveSources(void)
{
    GMainContext *context = g_main_context_default();
    GSource *probe = g_idle_source_new();
    guint last = g_source_attach(probe, context), count = 0;
    g_source_destroy(probe);
    g_source_unref(probe);
    for (guint id = 1; id < last; ++id)
        count += g_main_context_find_source_by_id(context, id) != NULL;
    return count;
}

static void report(void)
{
    printf("%s: %ld calls, median us per block of %ld:", mode, calls, block);
    for (long start = 0; start + block <= calls; start += block) {
        qsort(times + start, block, sizeof *times, compare);
        if (start < 5 * block || start + 2 * block > calls || (start / block) % 10 == 0)
            printf(" [%ld]%ld", start / block, (long)times[start + block / 2]);
    }
    printf("\n  %ld signals heard for %ld calls; %u sources on the main context (%u at the first call)\n", signals, calls,
           liveSources(), sourcesAtStart);
    g_main_loop_quit(loop);
}

static void fetched(GObject *source, GAsyncResult *result, gpointer data)
{
    (void)data;
    JSCValue *value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, NULL);
    if (value)
        g_object_unref(value);
}

static void drainedAnswer(GObject *source, GAsyncResult *result, gpointer data);

/* Records the time since the last call; false once every call is made (and reported). */
static gboolean nextCall(void)
{
    gint64 now = g_get_monotonic_time();
    if (last)
        times[done++] = now - last;
    last = now;
    if (done == calls) {
        report();
        return FALSE;
    }
    return TRUE;
}

static void evaluateDrain(void)
{
    if (!nextCall())
        return;
    webkit_web_view_evaluate_javascript(view, "drain()", -1, NULL, NULL, NULL, drainedAnswer, NULL);
}

/* One more evaluation right after the fetch's answer, before the signal's decision comes. */
static void fetchedThenMore(GObject *source, GAsyncResult *result, gpointer data)
{
    fetched(source, result, data);
    webkit_web_view_evaluate_javascript(view, "fetchNothing()", -1, NULL, NULL, NULL, fetched, NULL);
}

static gboolean evaluateDrainLater(gpointer data)
{
    (void)data;
    evaluateDrain();
    return G_SOURCE_REMOVE;
}

static void drainedAnswer(GObject *source, GAsyncResult *result, gpointer data)
{
    fetched(source, result, data);
    if (g_str_has_suffix(mode, "-drain-hold")) {
        /* The answer started a signal: the next evaluation waits for its decision. */
        if (unclaimed) {
            --unclaimed;
            evaluateDrain();
        } else {
            holding = TRUE;
        }
    } else if (g_str_has_suffix(mode, "-drain-later"))
        g_timeout_add(1, evaluateDrainLater, NULL);
    else
        evaluateDrain();
}

static gboolean fetch(gpointer data)
{
    (void)data;
    if (drained) {
        if (holding) {
            holding = FALSE;
            evaluateDrain();
            return G_SOURCE_REMOVE;
        }
        if (g_str_has_suffix(mode, "-drain-hold")) {
            ++unclaimed;
            return G_SOURCE_REMOVE;
        }
        webkit_web_view_evaluate_javascript(view, "fetchNothing()", -1, NULL, NULL, NULL, fetched, NULL);
        return G_SOURCE_REMOVE;
    }
    if (!nextCall())
        return G_SOURCE_REMOVE;
    static const char script[] = "fetchMessages()";
    webkit_web_view_evaluate_javascript(view, script, -1, NULL, NULL, NULL,
                                        g_str_has_suffix(mode, "-extra") ? fetchedThenMore : fetched, NULL);
    return G_SOURCE_REMOVE;
}

static void signalled(void) { ++signals; g_idle_add_full(G_PRIORITY_DEFAULT, fetch, NULL, NULL); }

static gboolean ignoreLater(gpointer decision)
{
    webkit_policy_decision_ignore(decision);
    g_object_unref(decision);
    return G_SOURCE_REMOVE;
}

static gboolean decide(WebKitWebView *v, WebKitPolicyDecision *decision, WebKitPolicyDecisionType type, gpointer data)
{
    (void)v, (void)data;
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;
    WebKitNavigationAction *action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char *uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (strncmp(uri, "hlb:", 4) != 0)
        return FALSE;
    if (g_str_has_prefix(mode, "ignore") || fresh) {
        webkit_policy_decision_ignore(decision);
        signalled();
        return TRUE;
    }
    if (g_str_has_prefix(mode, "later")) {
        g_idle_add_full(G_PRIORITY_DEFAULT, ignoreLater, g_object_ref(decision), NULL);
        signalled();
        return TRUE;
    }
    if (g_str_has_prefix(mode, "use")) {
        signalled();
    }
    webkit_policy_decision_use(decision);
    return TRUE;
}

static void schemeRequest(WebKitURISchemeRequest *request, gpointer data)
{
    (void)data;
    if (g_str_has_prefix(mode, "scheme-error")) {
        GError *error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "signal taken");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
    } else {
        GInputStream *stream = g_memory_input_stream_new();
        WebKitURISchemeResponse *response = webkit_uri_scheme_response_new(stream, 0);
        webkit_uri_scheme_response_set_content_type(response, "text/html");
        if (g_str_has_prefix(mode, "scheme-204"))
            webkit_uri_scheme_response_set_status(response, 204, "No Content");
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
    }
    signalled();
}

static gboolean start(gpointer data)
{
    (void)data;
    sourcesAtStart = liveSources();
    if (drained)
        evaluateDrain();
    else
        webkit_web_view_evaluate_javascript(view, "signal()", -1, NULL, NULL, NULL, fetched, NULL);
    return G_SOURCE_REMOVE;
}

static void loadChanged(WebKitWebView *v, WebKitLoadEvent event, gpointer data)
{
    (void)v, (void)data;
    static int loads;
    if (event == WEBKIT_LOAD_FINISHED && ++loads == 1)
        g_timeout_add(200, start, NULL);
    else if (event == WEBKIT_LOAD_STARTED && loads)
        printf("unexpected top-level load start\n");
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s ignore|scheme|scheme-error|scheme-204|fresh CALLS [BLOCK]\n", argv[0]);
        return 2;
    }
    mode = argv[1];
    calls = atol(argv[2]);
    if (argc > 3)
        block = atol(argv[3]);
    fresh = strcmp(mode, "fresh") == 0;
    drained = strstr(mode, "-drain") != NULL;
    times = calloc(calls, sizeof *times);
    gtk_init();

    WebKitWebContext *context = webkit_web_context_get_default();
    if (g_str_has_prefix(mode, "scheme"))
        webkit_web_context_register_uri_scheme(context, "hlb", schemeRequest, NULL, NULL);
    const char *dataDir = g_getenv("HLB_REPRO_DATA_DIR");
    if (dataDir) {
        char *cacheDir = g_build_filename(dataDir, "cache", NULL);
        WebKitNetworkSession *session = webkit_network_session_new(dataDir, cacheDir);
        view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session, NULL));
        g_free(cacheDir);
    } else {
        view = WEBKIT_WEB_VIEW(webkit_web_view_new());
    }
    g_object_ref_sink(view);
    webkit_settings_set_allow_file_access_from_file_urls(webkit_web_view_get_settings(view), TRUE);
    g_signal_connect(view, "decide-policy", G_CALLBACK(decide), NULL);
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), NULL);
    GtkWidget *window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), GTK_WIDGET(view));
    gtk_window_present(GTK_WINDOW(window));

    char path[] = "/tmp/hlb-repro-XXXXXX.html";
    int fd = g_mkstemp_full(path, O_WRONLY, 0600);
    FILE *file = fdopen(fd, "w");
    fprintf(file, page, fresh ? "true" : "false");
    fclose(file);
    char *uri = g_filename_to_uri(path, NULL, NULL);
    webkit_web_view_load_uri(view, uri);
    g_free(uri);

    loop = g_main_loop_new(NULL, FALSE);
    g_main_loop_run(loop);
    unlink(path);
    return 0;
}
