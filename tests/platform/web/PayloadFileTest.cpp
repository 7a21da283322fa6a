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
using plat::webprocess::mapFileNode;
using plat::webprocess::MappedPayload;
using plat::webprocess::payloadFileNode;

std::string mapped(const MappedPayload& payload) { return std::string(payload.data(), payload.size()); }

TEST(PayloadFile, ASealedFileMapsWithItsBytesAndNothingElseMapsAtAll)
{
    std::string bytes(3 * 4096 + 5, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<char>(i * 131 + (i >> 9));
    const int fd = createPayloadFile(bytes.data(), bytes.size());
    ASSERT_GE(fd, 0);
    // Sealed for good: no writes, no resizing, no seals taken off.
    EXPECT_EQ(fcntl(fd, F_GET_SEALS), F_SEAL_WRITE | F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL);
    EXPECT_EQ(write(fd, "x", 1), -1);
    EXPECT_NE(ftruncate(fd, 1), 0);
    auto payload = MappedPayload::map(fd);
    close(fd);  // the mapping outlives the descriptor
    ASSERT_TRUE(payload);
    EXPECT_EQ(mapped(*payload), bytes);
    MappedPayload moved = std::move(*payload);
    EXPECT_EQ(payload->size(), 0u);
    EXPECT_EQ(mapped(moved), bytes);

    const int empty = createPayloadFile(nullptr, 0);
    ASSERT_GE(empty, 0);
    auto none = MappedPayload::map(empty);
    close(empty);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->size(), 0u);

    // A file whose bytes could still change, or shrink under the mapping, is not mapped.
    const auto memoryFile = [](unsigned seals) {
        const int fd = memfd_create("test", MFD_CLOEXEC | MFD_ALLOW_SEALING);
        EXPECT_EQ(write(fd, "abc", 3), 3);
        if (seals)
            EXPECT_EQ(fcntl(fd, F_ADD_SEALS, seals), 0);
        return fd;
    };
    int pipeEnds[2];
    ASSERT_EQ(pipe(pipeEnds), 0);
    const struct {
        const char* what;
        int fd;
    } refused[] = {
        {"not sealed", memoryFile(0)},
        {"sealed against shrinking only", memoryFile(F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL)},
        {"sealed against writes only", memoryFile(F_SEAL_WRITE | F_SEAL_SEAL)},
        {"no memory file", memfd_create("test", MFD_CLOEXEC)},
        {"a pipe", pipeEnds[0]},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(MappedPayload::map(c.fd));
        close(c.fd);
    }
    close(pipeEnds[1]);
}

TEST(PayloadFile, OnlyLargePayloadsBecomeFileNodesWhichNameTheirDescriptor)
{
    GUnixFDList* files = g_unix_fd_list_new();
    const std::string small(kPayloadFileBytes - 1, 's');
    EXPECT_EQ(payloadFileNode(files, small.data(), small.size(), true), nullptr);
    EXPECT_EQ(g_unix_fd_list_get_length(files), 0);

    const std::string text(kPayloadFileBytes, 't');
    const std::string bytes(kPayloadFileBytes + 1, 'b');
    GVariant* textNode = g_variant_ref_sink(payloadFileNode(files, text.data(), text.size(), true));
    GVariant* bytesNode = g_variant_ref_sink(payloadFileNode(files, bytes.data(), bytes.size(), false));
    ASSERT_TRUE(textNode && bytesNode);
    EXPECT_EQ(g_unix_fd_list_get_length(files), 2);
    EXPECT_STREQ(g_variant_get_type_string(textNode), plat::webprocess::kFileNode);
    bool isText = false;
    auto payload = mapFileNode(textNode, files, isText);
    ASSERT_TRUE(payload);
    EXPECT_TRUE(isText);
    EXPECT_EQ(mapped(*payload), text);
    payload = mapFileNode(bytesNode, files, isText);
    ASSERT_TRUE(payload);
    EXPECT_FALSE(isText);
    EXPECT_EQ(mapped(*payload), bytes);

    // A node naming no descriptor of the message maps nothing.
    for (gint32 index : {-1, 2, 1000}) {
        GVariant* node = g_variant_ref_sink(g_variant_new(plat::webprocess::kFileNode, index, FALSE));
        EXPECT_FALSE(mapFileNode(node, files, isText)) << index;
        EXPECT_FALSE(mapFileNode(node, nullptr, isText)) << index;
        g_variant_unref(node);
    }
    g_variant_unref(textNode);
    g_variant_unref(bytesNode);

    // A message carries so many files at most.
    while (g_unix_fd_list_get_length(files) < static_cast<gint>(plat::webprocess::kMaxPayloadFiles))
        g_variant_unref(g_variant_ref_sink(payloadFileNode(files, text.data(), text.size(), true)));
    EXPECT_EQ(payloadFileNode(files, text.data(), text.size(), true), nullptr);
    g_object_unref(files);
}

}  // namespace
