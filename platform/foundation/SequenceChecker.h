#pragma once
// SequenceChecker: the thread contract of state that one worker owns (a client's tasks on
// its worker thread, a server's connections on its server thread), beside
// assertMainThread() for the main thread's state. The checker binds to the first thread
// that calls check(); from then on a call from any other thread is fatal in every build,
// naming `where` ("<where> was called off its worker's sequence"). State handed to a new
// worker gets a new checker with it.
//
// A member of the state it guards; check() may be called from any thread (that is its
// point).
#include <atomic>
#include <thread>

namespace plat {

class SequenceChecker {
public:
    SequenceChecker() = default;
    SequenceChecker(const SequenceChecker&) = delete;
    SequenceChecker& operator=(const SequenceChecker&) = delete;

    void check(const char* where) const;

private:
    mutable std::atomic<std::thread::id> m_owner {};
};

}  // namespace plat
