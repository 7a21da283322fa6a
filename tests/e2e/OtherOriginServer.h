#pragma once
// Another origin for a page to embed, for end-to-end tests: an HTTP server on 127.0.0.2
// (another loopback address), a port of the system's choosing, answering GET /<name>
// with the file of that name in its folder (404 for anything else), from the default
// main loop. Main thread only.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <libsoup/soup.h>

#include "platform/foundation/GRef.h"
#include "tests/support/TestFiles.h"

namespace hln::test {

class OtherOriginServer {
public:
    explicit OtherOriginServer(std::string folder) : m_folder(std::move(folder))
    {
        m_server = plat::GRef<SoupServer>::adopt(soup_server_new(nullptr, nullptr));
        // Registered at "/", the handler receives every path. `this` goes as user data with no
        // destroy notify, so nothing is freed when the handler goes.
        soup_server_add_handler(m_server.get(), "/", serve, this, nullptr);
        auto address = plat::GRef<GInetAddress>::adopt(g_inet_address_new_from_string("127.0.0.2"));
        auto socketAddress = plat::GRef<GSocketAddress>::adopt(g_inet_socket_address_new(address.get(), 0));
        GError* error = nullptr;
        // With no options the server listens for plain HTTP, and only on the one address given.
        if (!soup_server_listen(m_server.get(), socketAddress.get(), static_cast<SoupServerListenOptions>(0), &error)) {
            ADD_FAILURE() << "cannot listen on 127.0.0.2: " << error->message;
            g_error_free(error);
            return;
        }
        // The caller owns this list and its GUri elements; the call below frees both, and only the
        // first URI's port is used.
        GSList* uris = soup_server_get_uris(m_server.get());
        if (uris)
            m_port = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~OtherOriginServer() { soup_server_disconnect(m_server.get()); }

    int port() const { return m_port; }
    std::string origin() const { return "http://127.0.0.2:" + std::to_string(m_port); }
    std::string url(const std::string& name) const { return origin() + "/" + name; }

private:
    static void serve(SoupServer*, SoupServerMessage* message, const char* path, GHashTable*, gpointer data)
    {
        const auto* self = static_cast<OtherOriginServer*>(data);
        // "/page.html" gives "page.html"; "/" or a null path gives "", which is answered with 404.
        const std::string name = path && *path == '/' ? path + 1 : "";
        // Rejects nested paths, any name starting with a dot (so ".." and hidden files), and
        // anything that is not a regular file inside the folder.
        if (name.empty() || name.find('/') != std::string::npos || name.front() == '.'
            || !std::filesystem::is_regular_file(self->m_folder + "/" + name)) {
            soup_server_message_set_status(message, 404, nullptr);
            return;
        }
        const std::string body = readFile(self->m_folder + "/" + name);
        // Only ".js" is served as script; every other file goes out as UTF-8 HTML.
        const char* type = name.ends_with(".js") ? "text/javascript" : "text/html; charset=utf-8";
        soup_server_message_set_status(message, 200, nullptr);
        // SOUP_MEMORY_COPY is needed because `body` is a local string destroyed when serve
        // returns.
        soup_server_message_set_response(message, type, SOUP_MEMORY_COPY, body.data(), body.size());
    }

    std::string m_folder;
    plat::GRef<SoupServer> m_server;
    int m_port = 0;
};

}  // namespace hln::test
