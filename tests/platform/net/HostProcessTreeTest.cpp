/*
 * Checks that HostProcessTree covers this process, listed first, and its descendants but not
 * unrelated processes. holdsSocket must find a socket by its inode only while a process of the
 * tree still has it open. Other processes run holdASocket and report their socket's inode through
 * a pipe.
 */
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/net/HostProcessTree.h"
#include "tests/support/OtherProcess.h"

namespace {

using hln::test::OtherProcess;

ino_t inodeOf(int fd)
{
    struct stat status {};
    // 0 stands for failure, which is why the test asserts a non-zero inode from the other process.
    return ::fstat(fd, &status) == 0 ? status.st_ino : 0;
}

// Makes a socket, writes its inode and holds it until the test is done.
void holdASocket(int in, int out)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const ino_t inode = inodeOf(fd);
    if (::write(out, &inode, sizeof inode) != static_cast<ssize_t>(sizeof inode))
        return;
    char done;
    // Blocks until a byte arrives or the pipe closes, keeping the socket open meanwhile.
    [[maybe_unused]] ssize_t got = ::read(in, &done, 1);
}

TEST(HostProcessTree, FindsSocketsOfThisProcessAndItsDescendantsOnly)
{
    plat::HostProcessTree tree;
    EXPECT_TRUE(tree.contains(::getpid()));
    EXPECT_EQ(tree.processes().front(), ::getpid());
    // Skipped when this process is itself pid 1, since it is then the tree's own root.
    if (::getpid() != 1) {
        EXPECT_FALSE(tree.contains(1));
    }

    const int own = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const ino_t ownInode = inodeOf(own);
    EXPECT_TRUE(tree.holdsSocket(ownInode));

    struct Case {
        const char* name;
        OtherProcess::Lineage lineage;
        bool ofTree;
    } cases[] = {
        {"a child", OtherProcess::Lineage::Child, true},
        {"a child's child", OtherProcess::Lineage::Grandchild, true},
        {"an orphan of the same user (started elsewhere)", OtherProcess::Lineage::Orphan, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        OtherProcess other(c.lineage, holdASocket);
        ASSERT_TRUE(other.started());
        ino_t inode = 0;
        ASSERT_TRUE(other.readExactly(&inode, sizeof inode));
        ASSERT_NE(inode, 0u);
        EXPECT_EQ(tree.contains(other.pid()), c.ofTree);
        const std::vector<pid_t> processes = tree.processes();
        // A member of the tree must appear exactly once in the list.
        EXPECT_EQ(std::count(processes.begin(), processes.end(), other.pid()), c.ofTree ? 1 : 0);
        EXPECT_EQ(tree.holdsSocket(inode), c.ofTree);
        // Asked again: the process that held the last one is asked first.
        EXPECT_EQ(tree.holdsSocket(inode), c.ofTree);
        EXPECT_TRUE(tree.holdsSocket(ownInode));
        other.finish();
        other.readAll();  // until it has ended
        // The socket may still be found briefly after the process ends, so this polls up to 100
        // times at 10 ms, one second in all.
        for (int i = 0; i < 100 && tree.holdsSocket(inode); ++i)
            ::usleep(10000);
        EXPECT_FALSE(tree.holdsSocket(inode)) << "a socket no process holds any more";
    }
    ::close(own);
    // Once closed here, the test's own socket no longer counts.
    EXPECT_FALSE(tree.holdsSocket(ownInode));
}

}  // namespace
