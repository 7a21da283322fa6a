/*
 * Keeps two JSON object domains under one mutex: a persistent one read from and saved to a file,
 * and a registration one held only in memory. Lookups go through object(), which tries the
 * persistent domain first. set() and remove() change the persistent domain and save it at once
 * through writeFileAtomically. A failed save leaves m_unsaved set for synchronize() to retry,
 * while reload() and setPath() read the file again and drop changes held in memory.
 */
#include "platform/foundation/UserDefaults.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/foundation/Text.h"

namespace plat {

namespace {

std::string errnoText() { return std::strerror(errno); }

std::string parentFolder(const std::string& path)
{
    // "a/b/c" gives "a/b", "/c" gives "/", and a bare "c" gives ".".
    auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool writeAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        // write() may write fewer bytes than asked, or be interrupted before writing any. The loop
        // resumes from the count already done.
        ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Replaces `path` with `text`: a temporary file in the same folder, flushed, then renamed
// over the target (and the folder flushed), so that readers see the old or the new file,
// never a part of one. On failure the temporary file is removed and `error` says why.
bool writeFileAtomically(const std::string& path, const std::string& text, std::string& error)
{
    std::string temporary = path + ".XXXXXX";
    // mkstemp() rewrites the trailing XXXXXX in place, so it needs a mutable NUL-terminated
    // buffer. The generated name is copied back afterwards.
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = ::mkstemp(name.data());
    if (fd < 0) {
        error = "cannot create a temporary file: " + errnoText();
        return false;
    }
    temporary = name.data();
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    if (!ok)
        error = "cannot write " + temporary + ": " + errnoText();
    // close() is checked as well, because a write error can show up only there. An earlier error
    // message is kept.
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = "cannot close " + temporary + ": " + errnoText();
    }
    if (ok && ::rename(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        error = "cannot rename " + temporary + ": " + errnoText();
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        return false;
    }
    // Flushing the folder makes the rename itself durable. A failure here is ignored because the
    // new file is already in place.
    int folder = ::open(parentFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

// The JSON writer stores a byte buffer as {"bytes": [...], "subtype": null|n}; reading
// turns that form back into bytes so that a buffer survives a reload as a buffer.
void restoreBinary(Value& value)
{
    if (value.is_array()) {
        for (auto& item : value)
            restoreBinary(item);
        return;
    }
    if (!value.is_object())
        return;
    auto bytes = value.find("bytes");
    auto subtype = value.find("subtype");
    // Only an object with exactly these two keys qualifies, so an object that merely has a "bytes"
    // key is left alone.
    if (value.size() == 2 && bytes != value.end() && subtype != value.end() && bytes->is_array()
        && (subtype->is_null() || subtype->is_number_unsigned())) {
        Bytes buffer;
        buffer.reserve(bytes->size());
        for (const auto& byte : *bytes) {
            if (!byte.is_number_unsigned() || byte.get<std::uint64_t>() > 0xFF)
                break;
            buffer.push_back(static_cast<std::uint8_t>(byte.get<std::uint64_t>()));
        }
        // An element that is not an integer from 0 to 255 stops the loop early.
        // {"bytes":[1,300],"subtype":null} keeps 1 byte of 2, fails this test and stays an object.
        if (buffer.size() == bytes->size()) {
            Value binary = Value::binary(std::move(buffer));
            if (subtype->is_number_unsigned())
                binary.get_binary().set_subtype(subtype->get<std::uint64_t>());
            value = std::move(binary);
            return;
        }
    }
    // An object that is not a buffer is searched for buffers nested at any depth.
    for (auto& [key, item] : value.items())
        restoreBinary(item);
}

}  // namespace

UserDefaults& UserDefaults::standard()
{
    // Leaked on purpose: late writers during exit must still find it.
    static auto* defaults = new UserDefaults();
    return *defaults;
}

UserDefaults::UserDefaults(std::string path)
    : m_path(std::move(path))
{
    std::lock_guard lock(m_mutex);
    readLocked();
}

void UserDefaults::readLocked()
{
    // Reset first, so that each failure below leaves an empty persistent domain rather than stale
    // values.
    m_persistent = Value::object();
    m_unsaved = false;
    if (m_path.empty())
        return;
    std::error_code missing;
    // A missing file counts as empty. When existence cannot be checked, the open below is still
    // tried and its failure logged.
    if (!std::filesystem::exists(m_path, missing) && !missing)
        return;
    std::ifstream file(m_path, std::ios::binary);
    if (!file) {
        log("UserDefaults: cannot read " + m_path + ": " + errnoText());
        return;
    }
    std::stringstream text;
    text << file.rdbuf();
    if (file.bad()) {
        log("UserDefaults: cannot read " + m_path);
        return;
    }
    // With exceptions off, text that does not parse gives a discarded value. That is not an
    // object, so it is treated as corrupt.
    Value parsed = Value::parse(text.str(), nullptr, false);
    if (!parsed.is_object()) {
        log("UserDefaults: ignoring corrupt file " + m_path);
        return;
    }
    restoreBinary(parsed);
    m_persistent = std::move(parsed);
}

bool UserDefaults::writeLocked()
{
    // Marked unsaved before trying, so a failed write leaves the flag set for synchronize().
    m_unsaved = true;
    if (m_path.empty()) {
        m_unsaved = false;
        return true;
    }
    // Invalid UTF-8 in strings is replaced rather than thrown on, so a bad string cannot stop a
    // save.
    std::string text = m_persistent.dump(2, ' ', false, Value::error_handler_t::replace);
    text += '\n';
    std::string error;
    if (!writeFileAtomically(m_path, text, error)) {
        log("UserDefaults: cannot save " + m_path + ": " + error);
        return false;
    }
    m_unsaved = false;
    return true;
}

std::optional<Value> UserDefaults::object(const std::string& key) const
{
    std::lock_guard lock(m_mutex);
    for (const Value* domain : {&m_persistent, &m_registration}) {
        auto found = domain->find(key);
        if (found != domain->end())
            return *found;
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(const std::string& key) const
{
    auto value = object(key);
    if (!value || !value->is_string())
        return std::nullopt;
    return value->get<std::string>();
}

bool UserDefaults::boolValue(const std::string& key) const
{
    auto value = object(key);
    if (!value)
        return false;
    if (value->is_boolean())
        return value->get<bool>();
    if (value->is_number())
        return value->get<double>() != 0;
    // "YES" and "True" are lower-cased before the comparison and match; "0" gives false.
    if (value->is_string()) {
        std::string text = lowercase(value->get<std::string>());
        if (text == "true" || text == "yes")
            return true;
        auto number = parseLeadingInteger(text);
        return number && *number != 0;
    }
    return false;
}

void UserDefaults::set(const std::string& key, Value value)
{
    std::lock_guard lock(m_mutex);
    m_persistent[key] = std::move(value);
    writeLocked();
}

void UserDefaults::remove(const std::string& key)
{
    std::lock_guard lock(m_mutex);
    if (m_persistent.erase(key) > 0)
        writeLocked();
}

void UserDefaults::registerDefaults(const Value& defaults)
{
    if (!defaults.is_object()) {
        log("UserDefaults: registered defaults must be an object");
        return;
    }
    std::lock_guard lock(m_mutex);
    // Merges top-level keys only, so a key registered twice takes the later value.
    m_registration.update(defaults);
}

bool UserDefaults::synchronize()
{
    std::lock_guard lock(m_mutex);
    // With nothing unsaved, no write is attempted and the result is true.
    return !m_unsaved || writeLocked();
}

void UserDefaults::reload()
{
    std::lock_guard lock(m_mutex);
    readLocked();
}

void UserDefaults::setPath(std::string path)
{
    std::lock_guard lock(m_mutex);
    m_path = std::move(path);
    // Reading from the new path drops the values set under the old one, including any not yet
    // saved.
    readLocked();
}

std::string UserDefaults::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

}  // namespace plat
