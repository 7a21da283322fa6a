#pragma once
// The body of an upload, byte for byte: in multipart mode a head (one part per form field,
// then the file part's header lines), the file bytes and a tail; otherwise the file bytes
// alone. The file bytes come from memory (a data URL) or are read from an open file at the
// offset asked (a local file is never read whole into memory), so the body can be sent
// again after a redirect.
//
// The form boundary is fixed; when it occurs in a field name or value, in the file name or
// in the file itself, that body uses a random one instead (in its Content-Type too), so a
// part never ends early on the server. Names (field keys, file key, file name) have '"',
// CR and LF percent-encoded, as browsers do, and so have CR and LF in the file's type;
// values are sent as they are.
//
// Built on any thread; read by the HTTP client's worker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "HollinLib/HLNValue.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/net/HttpClient.h"

class HLNUploadBody : public plat::HttpBodySource {
public:
    static constexpr std::string_view kBoundary = "+++++org.ostrel.hollin.formBoundary";

    struct Form {
        HLNValue params;  // an object, or anything else for none
        std::string fileKey = "file";
        std::string fileName = "image.jpg";
        std::string mimeType = "image/jpeg";
    };

    // The file bytes from memory.
    static std::shared_ptr<HLNUploadBody> fromBytes(std::string bytes, const std::optional<Form>& form);
    // The file bytes read from `fd` (a regular file of `length` bytes) as they are sent.
    static std::shared_ptr<HLNUploadBody> fromFile(plat::UniqueFd fd, std::uint64_t length, const std::optional<Form>& form);

    // "multipart/form-data; boundary=..." in multipart mode, else none.
    std::optional<std::string> contentType() const;
    const std::string& boundary() const { return m_boundary; }
    std::uint64_t fileLength() const { return m_fileLength; }

    std::uint64_t length() const override { return m_head.size() + m_fileLength + m_tail.size(); }
    std::size_t read(std::uint64_t offset, char* buffer, std::size_t size) override;

    // A name as it goes between the quotes of a Content-Disposition line.
    static std::string escapeName(std::string_view name);
    // A form field's text: strings as they are, integers in decimal, booleans "1"/"0",
    // other numbers in their shortest exact form; none for null and other kinds.
    static std::optional<std::string> fieldText(const HLNValue& value);

private:
    HLNUploadBody() = default;
    void build(const std::optional<Form>& form, bool fileHoldsBoundary);
    std::size_t readFile(std::uint64_t offset, char* buffer, std::size_t size);

    std::string m_head;
    std::string m_tail;
    std::string m_boundary;
    bool m_multipart = false;
    std::string m_bytes;
    plat::UniqueFd m_fd;
    std::uint64_t m_fileLength = 0;
};
