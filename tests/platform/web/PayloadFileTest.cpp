/*
 * Tests the sealed memory files that carry large payloads between processes. createPayloadFile
 * writes the bytes into a file sealed against any later change. MappedPayload::map maps a
 * descriptor only when its seals and contents rule out change, and closing the descriptor leaves
 * the mapping intact. payloadFileNode appends a file's descriptor to a GUnixFDList and returns a
 * GVariant node naming its index and a text flag; payloads below kPayloadFileBytes get no node.
 * ReceivedPayloadFiles resolves such nodes against a received list, each index at most once, and
 * only while the list holds no more than kMaxPayloadFiles descriptors.
 */
#include "platform/web/PayloadFile.h"
#include "platform/web/WebProcessExtensionProtocol.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using plat::webprocess::createPayloadFile;
using plat::webprocess::kPayloadFileBytes;
using plat::webprocess::kMaxPayloadFiles;
using plat::webprocess::MappedPayload;
using plat::webprocess::payloadFileNode;
using plat::webprocess::ReceivedPayloadFiles;

// Copies the mapped bytes into a string so that whole payloads can be compared with EXPECT_EQ.
std::string mapped(const MappedPayload& payload) { return std::string(payload.data(), payload.size()); }

TEST(PayloadFile, ASealedFileMapsWithItsBytesAndNothingElseMapsAtAll)
{
    // 12293 bytes, a size that is not a multiple of 4096, so a mapping that lost or padded the
    // partial tail would fail the comparison.
    std::string bytes(3 * 4096 + 5, '\0');
    // Varying bytes, so a shifted or repeated block would not compare equal; for example, i = 600
    // gives 600*131 + 1 = 78601, which is stored as its low byte, 9.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    const int fd = createPayloadFile(bytes.data(), bytes.size());
    ASSERT_GE(fd, 0);
    // Sealed for good: no writes, no resizing, no seals taken off.
    const int seals = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
    // The mask ignores any other seal the file may carry; only these four must all be present.
    EXPECT_EQ(fcntl(fd, F_GET_SEALS) & seals, seals);
    // F_SEAL_WRITE makes the write fail, and shrinking to one byte is refused by F_SEAL_SHRINK.
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_NE(ftruncate(fd, 1), 0);
    auto payload = MappedPayload::map(fd);
    close(fd);  // the mapping outlives the descriptor
    ASSERT_TRUE(payload);
    EXPECT_EQ(mapped(*payload), bytes);
    // After the move the source reports size 0, and the destination still holds every byte.
    MappedPayload moved = std::move(*payload);
    EXPECT_EQ(payload->size(), 0u);
    EXPECT_EQ(mapped(moved), bytes);

    // A zero-length payload still yields a valid descriptor and maps to an empty MappedPayload
    // rather than failing.
    const int empty = createPayloadFile(nullptr, 0);
    ASSERT_GE(empty, 0);
    auto none = MappedPayload::map(empty);
    close(empty);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 0u);

    // A file whose bytes could still change, or shrink under the mapping, is not mapped.
    const auto memoryFile = [](unsigned seals, off_t size = 0, off_t allocatedPastTheEnd = 0) {
        const int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        EXPECT_EQ(write(fd, "abc", 3), 3);
        if (size) {
            EXPECT_EQ(ftruncate(fd, size), 0);
        }
        if (allocatedPastTheEnd) {
            // FALLOC_FL_KEEP_SIZE allocates the blocks without changing the file's size.
            EXPECT_EQ(fallocate(fd, FALLOC_FL_KEEP_SIZE, size, allocatedPastTheEnd), 0);
        }
        if (seals) {
            EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
        }
        return fd;
    };
    const unsigned sealed = F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL;
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    // Each case pairs a label, shown through SCOPED_TRACE, with a descriptor that map must refuse;
    // the loop below closes each one.
    const struct {
        const char* what;
        int fd;
    } refused[] = {
        {"not sealed", memoryFile(0)},
        {"sealed against shrinking only", memoryFile(F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL)},
        {"sealed against writes only", memoryFile(F_SEAL_WRITE | F_SEAL_SEAL)},
        {"a memory file that takes no seals", memfd_create("test", MFD_CLOEXEC)},
        {"holes: bytes its sender never wrote", memoryFile(sealed, off_t(1) << 40)},
        {"holes, with as many blocks allocated past the end", memoryFile(sealed, off_t(1) << 20, off_t(2) << 20)},
        {"a pipe", pipeEnds[0]},
    };
    // Every refused descriptor is closed after its check. The pipe's write end is closed
    // separately, since only the read end is a case.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(MappedPayload::map(c.fd));
        close(c.fd);
    }
    close(pipeEnds[1]);
}

TEST(PayloadFile, OnlyLargePayloadsBecomeFileNodesWhichNameTheirDescriptorOnce)
{
    // The list collects one descriptor per node built, so its length counts the files written.
    GUnixFDList* files = g_unix_fd_list_new();
    const std::string small(kPayloadFileBytes - 1, 's');
    // One byte under kPayloadFileBytes stays inline, adding neither a node nor a descriptor.
    EXPECT_EQ(payloadFileNode(files, small.data(), small.size(), true), nullptr);
    EXPECT_EQ(g_unix_fd_list_get_length(files), 0);

    // Exactly kPayloadFileBytes already becomes a file, so the threshold is inclusive. The two
    // nodes differ in their text flag.
    const std::string text(kPayloadFileBytes, 't');
    const std::string bytes(kPayloadFileBytes + 1, 'b');
    // Sinking the floating reference keeps each node alive through the map calls until the
    // explicit unrefs at the end.
    GVariant* textNode = g_variant_ref_sink(payloadFileNode(files, text.data(), text.size(), true));
    GVariant* bytesNode = g_variant_ref_sink(payloadFileNode(files, bytes.data(), bytes.size(), false));
    ASSERT_TRUE(textNode && bytesNode);
    EXPECT_EQ(g_unix_fd_list_get_length(files), 2);
    EXPECT_STREQ(g_variant_get_type_string(textNode), plat::webprocess::kFileNode);
    bool isText = false;
    // One ReceivedPayloadFiles stands for one received message, and its record of indexes already
    // used is what refuses the repeated map below.
    ReceivedPayloadFiles received(files);
    auto payload = received.map(textNode, isText);
    ASSERT_TRUE(payload);
    EXPECT_TRUE(isText);
    EXPECT_EQ(mapped(*payload), text);
    payload = received.map(bytesNode, isText);
    ASSERT_TRUE(payload);
    EXPECT_FALSE(isText);
    EXPECT_EQ(mapped(*payload), bytes);
    // Each file once: a message cannot have its reader copy one file again and again.
    EXPECT_FALSE(received.map(textNode, isText));

    // A node naming no descriptor of the message maps nothing.
    for (gint32 index : {-1, 2, 1000}) {
        // A hand-built node whose index is negative or outside the list's two descriptors, so the
        // lookup has to check bounds rather than trust the sender.
        GVariant* node = g_variant_ref_sink(g_variant_new(plat::webprocess::kFileNode, index, FALSE));
        EXPECT_FALSE(ReceivedPayloadFiles(files).map(node, isText)) << index;
        // A null list stands for a message that carried no descriptors.
        EXPECT_FALSE(ReceivedPayloadFiles(nullptr).map(node, isText)) << index;
        g_variant_unref(node);
    }

    // A message carries so many files at most; a received one that carries more is read
    // no further.
    while (g_unix_fd_list_get_length(files) < static_cast<gint>(kMaxPayloadFiles))
        g_variant_unref(g_variant_ref_sink(payloadFileNode(files, text.data(), text.size(), true)));
    // The list now holds kMaxPayloadFiles descriptors, so building one more is refused, as is
    // building into no list.
    EXPECT_EQ(payloadFileNode(files, text.data(), text.size(), true), nullptr);
    EXPECT_EQ(payloadFileNode(nullptr, text.data(), text.size(), true), nullptr);
    // A list of exactly kMaxPayloadFiles is still read, and a fresh ReceivedPayloadFiles maps
    // textNode again because each instance keeps its own record of used indexes.
    EXPECT_TRUE(ReceivedPayloadFiles(files).map(textNode, isText));
    const int extra = createPayloadFile(text.data(), text.size());
    // g_unix_fd_list_append keeps a duplicate of the descriptor, so the local one is closed right
    // away. One descriptor past the limit then makes the whole message unreadable, even for an
    // in-range node.
    EXPECT_GE(g_unix_fd_list_append(files, extra, nullptr), 0);
    close(extra);
    EXPECT_FALSE(ReceivedPayloadFiles(files).map(textNode, isText));
    g_variant_unref(textNode);
    g_variant_unref(bytesNode);
    g_object_unref(files);
}

}  // namespace
