#pragma once
// A process for tests that play another program on the machine: a child of the test, a
// child of its child, or an orphan (its parent ended before it began, so it is no
// descendant of the test, as a program started elsewhere), as the test's user or another.
// The body runs in the new process with a pipe from the test (`in`: ends when the test
// calls finish() or the OtherProcess goes) and one to it (`out`). After fork() only what
// is safe there: system calls on data made before.
#include <sys/types.h>

#include <functional>
#include <string>

namespace hln::test {

class OtherProcess {
public:
    enum class Lineage { Child, Grandchild, Orphan };

    // `uid` other than -1: the body runs as that user (and group), which takes root.
    OtherProcess(Lineage lineage, const std::function<void(int in, int out)>& body, uid_t uid = static_cast<uid_t>(-1));
    ~OtherProcess();
    OtherProcess(const OtherProcess&) = delete;
    OtherProcess& operator=(const OtherProcess&) = delete;

    // The body's pid, as it wrote it first on `out` (started() says whether it did).
    pid_t pid() const { return m_pid; }
    bool started() const { return m_pid > 0; }
    // Reads what the body writes until it closes `out` (or ends).
    std::string readAll();
    // Reads `size` bytes the body writes; false when it ends before.
    bool readExactly(void* data, std::size_t size);
    // Ends the body's `in`.
    void finish();

private:
    int m_in = -1;   // the test's end of the body's `in`
    int m_out = -1;  // the test's end of the body's `out`
    pid_t m_pid = 0;
    pid_t m_reap = 0;  // the child this process waits for at the end
};

}  // namespace hln::test
