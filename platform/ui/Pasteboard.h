#pragma once
// The general pasteboard (clipboard) as an in-memory store: strings, URLs or images
// (encoded image bytes). Every write replaces the whole content and increments
// changeCount(), so a test can see that a write happened even when it wrote the same
// content again. Main thread only.
//
// The desktop backend (a subclass installed as the general pasteboard) maps this onto
// the system clipboard through contentDidChange(); there, re-setting plain text that is
// already on the clipboard is skipped so that richer content offered by other programs
// is kept.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Service.h"
#include "platform/foundation/Url.h"
#include "platform/foundation/Value.h"

namespace plat {

class Pasteboard {
public:
    Pasteboard() = default;
    virtual ~Pasteboard() = default;
    Pasteboard(const Pasteboard&) = delete;
    Pasteboard& operator=(const Pasteboard&) = delete;

    // The general pasteboard; created on first use.
    static Service<Pasteboard>& service();
    static std::shared_ptr<Pasteboard> general();
    // Replaces the general pasteboard; null makes a fresh empty one on next use (tests).
    static void setGeneral(std::shared_ptr<Pasteboard> pasteboard);

    // The first string, or none.
    std::optional<std::string> string() const;
    const std::vector<std::string>& strings() const { return m_strings; }
    void setString(std::string text);
    void setStrings(std::vector<std::string> texts);

    std::optional<Url> url() const;
    const std::vector<Url>& urls() const { return m_urls; }
    void setURL(Url url);
    void setURLs(std::vector<Url> urls);

    std::optional<Bytes> image() const;
    const std::vector<Bytes>& images() const { return m_images; }
    void setImage(Bytes encodedImage);
    void setImages(std::vector<Bytes> encodedImages);

    // Writes one value under a type identifier: the text types ("public.text",
    // "public.plain-text", "public.utf8-plain-text") store a string, "public.url" a URL.
    // Any other type, or a "public.url" value that is not a URL, is refused: returns false
    // and changes nothing.
    bool setValue(std::string value, const std::string& type);

    std::uint64_t changeCount() const { return m_changeCount; }

protected:
    // After every write, once the new content is in place.
    virtual void contentDidChange() {}

private:
    void replace(std::vector<std::string> strings, std::vector<Url> urls, std::vector<Bytes> images);

    std::vector<std::string> m_strings;
    std::vector<Url> m_urls;
    std::vector<Bytes> m_images;
    std::uint64_t m_changeCount = 0;
};

}  // namespace plat
