#pragma once

// Large payloads between the UI process and the web process extension travel in memory
// files rather than inside a message: the message names the file by its place in the
// descriptors it carries, and the receiver maps it. A file is sealed before it is sent,
// so its bytes can change no more, and its receiver maps only a file sealed so.
// Compiled into the platform library and into the web process extension.

#include <cstddef>
#include <cstdint>
#include <gio/gunixfdlist.h>
#include <optional>

namespace plat::webprocess {

// A new memory file holding the `size` bytes at `data`, sealed against writes, growing,
// shrinking and further seals; its descriptor (closed on exec), or -1 when none could be
// made or filled.
int createPayloadFile(const void* data, std::size_t size);

// A payload file's bytes, mapped for reading for as long as this lives.
class MappedPayload {
public:
    // Maps the memory file `fd` (which stays the caller's) when it is sealed against
    // writes and shrinking, so its bytes stay as they are for as long as they are mapped
    // and reading them cannot fault, and has no holes; nothing for any other descriptor.
    static std::optional<MappedPayload> map(int fd);

    MappedPayload(MappedPayload&& other) noexcept;
    MappedPayload& operator=(MappedPayload&& other) noexcept;
    MappedPayload(const MappedPayload&) = delete;
    MappedPayload& operator=(const MappedPayload&) = delete;
    ~MappedPayload();

    const char* data() const { return static_cast<const char*>(m_data); }
    std::size_t size() const { return m_size; }

private:
    MappedPayload(void* data, std::size_t size)
        : m_data(data)
        , m_size(size)
    {
    }

    void* m_data = nullptr;
    std::size_t m_size = 0;
};

// A payload of kPayloadFileBytes or more as a kFileNode (WebProcessExtensionProtocol.h),
// its file added to `files`. Null for a smaller payload, without `files`, when it holds
// kMaxPayloadFiles already, or when no file could be made: the payload then goes in the
// message itself.
GVariant* payloadFileNode(GUnixFDList* files, const void* data, std::size_t size, bool isText);

// The payload files a received message carries (its descriptors, which stay the
// message's), each mapped once at most: a message cannot make its reader copy one file
// over and over.
class ReceivedPayloadFiles {
public:
    explicit ReceivedPayloadFiles(GUnixFDList* files)
        : m_files(files)
    {
    }

    // The payload a kFileNode names, mapped; `isText` tells its kind. Nothing when the
    // node names no descriptor of the message or one mapped before, when the message
    // carries more than kMaxPayloadFiles, or when the file is no sealed memory file whole
    // in memory.
    std::optional<MappedPayload> map(GVariant* node, bool& isText);

private:
    GUnixFDList* m_files;
    std::uint32_t m_mapped = 0;  // bit i: descriptor i was mapped
};

}  // namespace plat::webprocess
