/*
 * Implements the in-memory pasteboard. Every setter goes through replace(), which swaps in all
 * three content lists at once, so a write of one kind clears the other two, then bumps the change
 * count and calls the contentDidChange() hook. The readers return the first element of a list, and
 * setValue() sends a typed value to the string or URL setter. general() and setGeneral() read and
 * replace the instance held by a main-thread Service.
 */
#include "platform/ui/Pasteboard.h"

#include <string_view>

namespace plat {

namespace {

template<typename T>
std::optional<T> firstOf(const std::vector<T>& values)
{
    // An empty list gives none, not a default-constructed T.
    if (values.empty())
        return std::nullopt;
    return values.front();
}

bool isTextType(std::string_view type)
{
    // Only these three exact identifiers count as text. The comparison is case-sensitive.
    return type == "public.text" || type == "public.plain-text" || type == "public.utf8-plain-text";
}

}  // namespace

namespace {
constinit Service<Pasteboard> g_service("Pasteboard", ServiceThreads::Main, service_order::kUi + 60);
}

Service<Pasteboard>& Pasteboard::service() { return g_service; }
std::shared_ptr<Pasteboard> Pasteboard::general() { return g_service.get(); }
void Pasteboard::setGeneral(std::shared_ptr<Pasteboard> pasteboard)
{
    g_service.replace(std::move(pasteboard));
}

void Pasteboard::replace(std::vector<std::string> strings, std::vector<Url> urls, std::vector<Bytes> images)
{
    m_strings = std::move(strings);
    m_urls = std::move(urls);
    m_images = std::move(images);
    // The count rises even when the new content equals the old. It rises before the hook runs, so
    // a subclass sees the new count.
    ++m_changeCount;
    contentDidChange();
}

std::optional<std::string> Pasteboard::string() const { return firstOf(m_strings); }
void Pasteboard::setString(std::string text) { replace({std::move(text)}, {}, {}); }
void Pasteboard::setStrings(std::vector<std::string> texts) { replace(std::move(texts), {}, {}); }

std::optional<Url> Pasteboard::url() const { return firstOf(m_urls); }
void Pasteboard::setURL(Url url) { replace({}, {std::move(url)}, {}); }
void Pasteboard::setURLs(std::vector<Url> urls) { replace({}, std::move(urls), {}); }

std::optional<Bytes> Pasteboard::image() const { return firstOf(m_images); }
void Pasteboard::setImage(Bytes encodedImage) { replace({}, {}, {std::move(encodedImage)}); }
void Pasteboard::setImages(std::vector<Bytes> encodedImages) { replace({}, {}, std::move(encodedImages)); }

bool Pasteboard::setValue(std::string value, const std::string& type)
{
    if (isTextType(type)) {
        setString(std::move(value));
        return true;
    }
    if (type == "public.url") {
        auto url = Url::parse(value);
        // An unparsable value returns before setURL. The old content and the change count stay as
        // they were.
        if (!url)
            return false;
        setURL(std::move(*url));
        return true;
    }
    return false;
}

}  // namespace plat
