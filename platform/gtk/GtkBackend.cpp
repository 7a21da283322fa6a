// The GTK 4 and WebKitGTK backends of the platform model live in the *Gtk.cpp files of
// platform/; this file anchors the library while it has no other sources.
namespace plat::gtk {
const char* backendName() { return "gtk4"; }
}  // namespace plat::gtk
