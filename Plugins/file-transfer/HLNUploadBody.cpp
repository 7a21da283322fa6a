/*
 * Builds an upload body that is produced on demand by offset rather than assembled in one buffer.
 * The factory functions record the file length and whether the file bytes contain the fixed
 * boundary; build then writes the multipart head and tail strings once. read answers any offset by
 * walking three consecutive regions (head, file bytes, tail), copying from the strings and
 * fetching file bytes through readFile, either from the in-memory string or by pread on the owned
 * descriptor. pread leaves the descriptor's position alone, so the same body can be read again
 * from offset 0. The boundary gets a random suffix only when the fixed one occurs somewhere in the
 * content.
 */
#include "Plugins/file-transfer/HLNUploadBody.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "platform/foundation/Uuid.h"

namespace {

// Searches the first `length` bytes of the file for `needle` in 1 MiB chunks by pread, so memory
// use is bounded. Any read error other than EINTR, or an early end of file, yields false.
bool fileHolds(int fd, std::uint64_t length, std::string_view needle)
{
    constexpr std::size_t kChunk = 1 << 20;
    // Room for a full chunk placed after up to needle.size() - 1 carried-over bytes.
    std::vector<char> buffer(kChunk + needle.size());
    std::size_t kept = 0;  // bytes carried over from the previous chunk
    for (std::uint64_t offset = 0; offset < length;) {
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, length - offset));
        const ssize_t got = ::pread(fd, buffer.data() + kept, wanted, static_cast<off_t>(offset));
        // An interrupted read is retried at the same offset.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        const std::string_view window(buffer.data(), kept + static_cast<std::size_t>(got));
        if (window.find(needle) != std::string_view::npos)
            return true;
        // Only the last needle.size() - 1 bytes are carried to the front, which is enough to catch
        // a match split across two chunks; for example, with a 10-byte needle 9 bytes carry over.
        // A first window shorter than that is carried whole.
        kept = std::min(window.size(), needle.size() - 1);
        std::memmove(buffer.data(), window.data() + window.size() - kept, kept);
        offset += static_cast<std::uint64_t>(got);
    }
    return false;
}

}  // namespace

// Percent-encodes only '"', CR and LF, so a name cannot close the quoted parameter or start a
// header line of its own; for example a"b becomes a%22b. Every other byte, '%' included, passes
// through unchanged.
std::string HLNUploadBody::escapeName(std::string_view name)
{
    std::string escaped;
    escaped.reserve(name.size());
    for (const char c : name) {
        if (c == '"')
            escaped += "%22";
        else if (c == '\r')
            escaped += "%0D";
        else if (c == '\n')
            escaped += "%0A";
        else
            escaped += c;
    }
    return escaped;
}

std::optional<std::string> HLNUploadBody::fieldText(const HLNValue& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer())
        return std::to_string(value.get<std::int64_t>());
    if (value.is_number_unsigned())
        return std::to_string(value.get<std::uint64_t>());
    if (value.is_number_float()) {
        std::array<char, 64> text {};
        // to_chars with no format gives the shortest text that reads back as the same double, for
        // example 0.1 gives "0.1"; that text fits in 64 characters.
        const auto result = std::to_chars(text.data(), text.data() + text.size(), value.get<double>());
        return std::string(text.data(), result.ptr);
    }
    // build drops any param that gets here.
    return std::nullopt;
}

std::shared_ptr<HLNUploadBody> HLNUploadBody::fromBytes(std::string bytes, const std::optional<Form>& form)
{
    // Plain new, because the constructor is private and make_shared cannot reach it.
    std::shared_ptr<HLNUploadBody> body(new HLNUploadBody);
    body->m_fileLength = bytes.size();
    // The search runs before the bytes are moved into the body; without a form it is skipped.
    const bool holds = form && bytes.find(kBoundary) != std::string::npos;
    body->m_bytes = std::move(bytes);
    body->build(form, holds);
    return body;
}

std::shared_ptr<HLNUploadBody> HLNUploadBody::fromFile(plat::UniqueFd fd, std::uint64_t length,
                                                       const std::optional<Form>& form)
{
    std::shared_ptr<HLNUploadBody> body(new HLNUploadBody);
    body->m_fileLength = length;
    // The scan uses fd before it is moved into the body, while fd.get() still refers to the file.
    const bool holds = form && fileHolds(fd.get(), length, kBoundary);
    body->m_fd = std::move(fd);
    body->build(form, holds);
    return body;
}

// Without a form only m_multipart is set (to false); head and tail stay empty, so length() equals
// the file length. Otherwise the boundary is chosen before any part line is written, because every
// line embeds it.
void HLNUploadBody::build(const std::optional<Form>& form, bool fileHoldsBoundary)
{
    m_multipart = form.has_value();
    if (!form)
        return;
    struct Field {
        std::string name;
        std::string text;
    };
    std::vector<Field> fields;
    // The file part's key, name and type are checked as well as the file bytes.
    bool holds = fileHoldsBoundary || form->fileKey.find(kBoundary) != std::string::npos
        || form->fileName.find(kBoundary) != std::string::npos || form->mimeType.find(kBoundary) != std::string::npos;
    if (form->params.is_object()) {
        for (const auto& [key, value] : form->params.items()) {
            // The "__cookie" param is never sent as a form field.
            if (key == "__cookie")
                continue;
            auto text = fieldText(value);
            if (!text)
                continue;
            holds = holds || key.find(kBoundary) != std::string::npos || text->find(kBoundary) != std::string::npos;
            fields.push_back({key, std::move(*text)});
        }
    }
    m_boundary = std::string(kBoundary);
    // A match anywhere gives kBoundary + "-" + a random UUID string, which contentType() then
    // reports too.
    if (holds)
        m_boundary += "-" + plat::randomUuidString();
    for (const auto& field : fields) {
        m_head += "--" + m_boundary + "\r\n";
        m_head += "Content-Disposition: form-data; name=\"" + escapeName(field.name) + "\"\r\n\r\n";
        m_head += field.text;
        m_head += "\r\n";
    }
    m_head += "--" + m_boundary + "\r\n";
    m_head += "Content-Disposition: form-data; name=\"" + escapeName(form->fileKey) + "\"; filename=\""
        + escapeName(form->fileName) + "\"\r\n";
    // A line break in the type would start a header line of its own.
    std::string type;
    for (const char c : form->mimeType)
        type += c == '\r' ? "%0D" : c == '\n' ? "%0A" : std::string(1, c);
    m_head += "Content-Type: " + type + "\r\n";
    // The file part carries its own Content-Length, taken from m_fileLength; for a file this is
    // the length passed in, not a size measured here.
    m_head += "Content-Length: " + std::to_string(m_fileLength) + "\r\n\r\n";
    // The tail's leading CRLF closes the file bytes before the final delimiter, so the file's last
    // byte stays inside the part.
    m_tail = "\r\n--" + m_boundary + "--\r\n";
}

std::optional<std::string> HLNUploadBody::contentType() const
{
    if (!m_multipart)
        return std::nullopt;
    return "multipart/form-data; boundary=" + m_boundary;
}

// Reads at an offset within the file, not within the body. From memory it copies up to `size`
// bytes; from the descriptor it makes one pread, which may return fewer bytes than asked, and
// read() loops for the rest.
std::size_t HLNUploadBody::readFile(std::uint64_t offset, char* buffer, std::size_t size)
{
    if (!m_fd) {
        const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(size, m_bytes.size() - offset));
        std::memcpy(buffer, m_bytes.data() + offset, count);
        return count;
    }
    for (;;) {
        const ssize_t got = ::pread(m_fd.get(), buffer, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // A file that shrank since it was measured cannot give the length announced.
        return got <= 0 ? kReadError : static_cast<std::size_t>(got);
    }
}

// Copies body bytes from `offset` by visiting whichever region contains it and advancing, so one
// call can span head, file and tail. Example: head 100, file 1000, tail 40; offset 90, size 50
// gives 10 head bytes, then 40 file bytes from file offset 0. A failed file read returns what was
// already copied and reports kReadError only when nothing was. An offset at or past length()
// returns 0.
std::size_t HLNUploadBody::read(std::uint64_t offset, char* buffer, std::size_t size)
{
    std::size_t copied = 0;
    while (copied < size && offset < length()) {
        if (offset < m_head.size()) {
            const std::size_t count = std::min<std::size_t>(size - copied, m_head.size() - offset);
            std::memcpy(buffer + copied, m_head.data() + offset, count);
            copied += count;
            offset += count;
        } else if (offset < m_head.size() + m_fileLength) {
            const std::uint64_t inFile = offset - m_head.size();
            // Clamped so a read never runs past the file into the tail region.
            const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size - copied, m_fileLength - inFile));
            const std::size_t count = readFile(inFile, buffer + copied, wanted);
            if (count == kReadError)
                return copied > 0 ? copied : kReadError;
            copied += count;
            offset += count;
        } else {
            // Position within the tail, e.g. offset 1120 with head 100 and file 1000 gives 20.
            const std::uint64_t inTail = offset - m_head.size() - m_fileLength;
            const std::size_t count = std::min<std::size_t>(size - copied, m_tail.size() - inTail);
            std::memcpy(buffer + copied, m_tail.data() + inTail, count);
            copied += count;
            offset += count;
        }
    }
    return copied;
}
