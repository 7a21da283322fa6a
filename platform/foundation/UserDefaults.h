#pragma once
// The application's user defaults: a persistent domain kept in a JSON file in the app
// container and a registration domain that is never stored. Lookups read the persistent
// domain first, then the registration domain. Every set() and remove() writes the file
// atomically: a temporary file in the same folder, flushed to disk, then renamed over the
// old one, so that a failed or interrupted write leaves the previous file intact.
// Byte buffers are stored in the JSON writer's binary form and come back as bytes.
// Thread-safe; the process-wide instance lives for the whole process.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace plat {

class UserDefaults {
public:
    // The process's standard defaults, stored in AppDirs' preferences folder once the
    // container is known (see AppDirs); purely in memory before that.
    static UserDefaults& standard();

    // Defaults backed by `path` (empty: memory only). Reads the file if it exists; an
    // unreadable or corrupt file is logged and treated as empty (and is not overwritten
    // until something is set).
    explicit UserDefaults(std::string path = {});

    std::optional<Value> object(const std::string& key) const;
    std::optional<std::string> string(const std::string& key) const;  // strings only
    // Booleans as they are; numbers: non-zero; strings: "true"/"yes" in any case or a
    // non-zero leading integer. Anything else, or missing: false.
    bool boolValue(const std::string& key) const;
    void set(const std::string& key, Value value);
    void remove(const std::string& key);
    // Merges `defaults` (an object) into the registration domain.
    void registerDefaults(const Value& defaults);
    // Writes changes that are not on disk yet (after a write that failed); returns false
    // (and logs) when writing fails. True when there is nothing to write.
    bool synchronize();
    // Re-reads the persistent domain from disk (dropping unsaved changes).
    void reload();
    // Points these defaults at another file (or memory only) and reads it.
    void setPath(std::string path);
    std::string path() const;

private:
    bool writeLocked();
    void readLocked();
    mutable std::mutex m_mutex;
    std::string m_path;
    Value m_persistent = Value::object();
    Value m_registration = Value::object();
    bool m_unsaved = false;  // the persistent domain differs from the file
};

}  // namespace plat
