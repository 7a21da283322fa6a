#pragma once
// What WebViewGtk (UI process) and the web process extension
// (platform/web/webprocess/WebProcessExtension.cpp) agree on. Header only, no
// dependencies: the extension is built apart from every other target.
//
// - Script message handlers live in the isolated script world kBridgeWorld, out of the
//   page's reach. The extension gives every frame's page world a relay at
//   window.webkit.messageHandlers.<name> that posts to that world an object
//   { frame: { main: bool, origin: string }, body: <the page's value> }: the frame facts
//   come from the web process, never from the page.
// - The initialisation data (a{sv}) holds kFileRootsKey (as): absent, file: loads are
//   not limited; present, every file: request outside those folders (absolute,
//   symlink-free paths) is cancelled before it is sent.
namespace plat::webprocess {

constexpr const char* kBridgeWorld = "hollin-bridge";
constexpr const char* kFrameKey = "frame";
constexpr const char* kMainFrameKey = "main";
constexpr const char* kOriginKey = "origin";
constexpr const char* kBodyKey = "body";
constexpr const char* kFileRootsKey = "file-roots";

}  // namespace plat::webprocess
