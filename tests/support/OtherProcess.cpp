/*
 * Starts a process the test controls, by fork. Two close-on-exec pipes are made first. The body's
 * process writes its pid on `out` before running the body, and the constructor reads that pid
 * back. For Grandchild the middle process waits for the grandchild. For Orphan the middle process
 * exits first, and the test reaps it, then releases the grandchild with one byte on `in`. The
 * destructor closes `in` so the body sees end of input, then reaps the direct child.
 */
#include "tests/support/OtherProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/foundation/UniqueFd.h"

namespace hln::test {

namespace {

// Runs the body in this process (a new one) and ends it.
[[noreturn]] void runBody(const std::function<void(int, int)>& body, int in, int out, uid_t uid)
{
    // The group is changed before the user, because once setresuid drops root the group can no
    // longer be changed. Exit codes 2 and 3 tell these setup failures apart from the body's own
    // exit.
    if (uid != static_cast<uid_t>(-1) && (::setresgid(uid, uid, uid) != 0 || ::setresuid(uid, uid, uid) != 0))
        ::_exit(2);
    const pid_t self = ::getpid();
    if (::write(out, &self, sizeof self) != static_cast<ssize_t>(sizeof self))
        ::_exit(3);
    body(in, out);
    ::_exit(0);
}

}  // namespace

OtherProcess::OtherProcess(Lineage lineage, const std::function<void(int in, int out)>& body, uid_t uid)
{
    int toBody[2];
    int fromBody[2];
    // On any failure here nothing stays open and m_pid stays 0, so started() is false.
    if (::pipe2(toBody, O_CLOEXEC) != 0)
        return;
    if (::pipe2(fromBody, O_CLOEXEC) != 0) {
        ::close(toBody[0]);
        ::close(toBody[1]);
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(toBody[1]);
        ::close(fromBody[0]);
        // runBody never returns, so only Grandchild and Orphan reach the second fork.
        if (lineage == Lineage::Child)
            runBody(body, toBody[0], fromBody[1], uid);
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            if (lineage == Lineage::Orphan) {
                // Waits until its parent has ended and it belongs to another process.
                char go;
                if (::read(toBody[0], &go, 1) != 1)
                    ::_exit(4);
            }
            runBody(body, toBody[0], fromBody[1], uid);
        }
        // The middle process of a Grandchild lives as long as the body; exit status 5 marks a
        // failed second fork.
        if (lineage == Lineage::Grandchild && grandchild > 0)
            ::waitpid(grandchild, nullptr, 0);
        ::_exit(grandchild > 0 ? 0 : 5);
    }
    ::close(toBody[0]);
    ::close(fromBody[1]);
    m_in = toBody[1];
    m_out = fromBody[0];
    // After a failed fork m_pid stays 0; the pipe ends are already stored, so finish and the
    // destructor close them.
    if (child < 0)
        return;
    // Reaping the middle process before writing the byte ensures the grandchild is already
    // reparented when it starts the body.
    if (lineage == Lineage::Orphan) {
        ::waitpid(child, nullptr, 0);
        const char go = 1;
        if (::write(m_in, &go, 1) != 1)
            return;
    }
    pid_t bodyPid = 0;
    // Fewer bytes mean the body's process ended before writing its pid, so m_pid stays 0.
    if (plat::readFully(m_out, &bodyPid, sizeof bodyPid) == sizeof bodyPid)
        m_pid = bodyPid;
    if (lineage != Lineage::Orphan)
        m_reap = child;  // the orphan's parent is gone already; a grandchild's ends with it
}

OtherProcess::~OtherProcess()
{
    // Closing `in` first lets a body that reads until end of input finish, so the wait below can
    // end.
    finish();
    if (m_out >= 0)
        ::close(m_out);
    if (m_reap > 0)
        ::waitpid(m_reap, nullptr, 0);
}

std::string OtherProcess::readAll()
{
    std::string text;
    char buffer[4096];
    ssize_t got;
    // Retries reads interrupted by a signal; stops at end of file or on any other error.
    while (m_out >= 0 && ((got = ::read(m_out, buffer, sizeof buffer)) > 0 || (got < 0 && errno == EINTR))) {
        if (got > 0)
            text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

bool OtherProcess::readExactly(void* data, std::size_t size)
{
    return m_out >= 0 && plat::readFully(m_out, data, size) == size;
}

void OtherProcess::finish()
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

}  // namespace hln::test
