#pragma once
// Installs the GStreamer media layer: the device monitor as MediaDevices' backend, the
// GStreamer camera pipeline as CameraPipeline's factory, GstDiscoverer as MediaInspector's
// backend, playbin as the movie players' MoviePlayback and the GStreamer recorder as AudioRecorder's
// factory. GStreamer itself starts on the first use of any of them. Called once by the
// desktop start (and by tests of the real pipelines); main thread.
namespace plat {

void installGStreamerMediaBackend();

}  // namespace plat
