// The host core library. Its classes live in the files beside this one.
namespace hln {
const char* hollinLibVersion() { return "0.1.0"; }
}  // namespace hln
