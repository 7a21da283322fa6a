/*
 * Builds the plain records handed to the page (an entry, a metadata record and a file system
 * record), each an HLNValue object with fixed keys.
 */
#include "Plugins/file/HLNFileSystem.h"

HLNValue HLNEntryRecord(bool isDirectory, std::string fullPath, std::string name, std::string fileSystemName,
                        std::string nativeURL)
{
    // A directory's full path always ends in one "/". "" becomes "/" and "/docs" becomes "/docs/",
    // while "/docs/" is kept as it is.
    if (isDirectory && (fullPath.empty() || fullPath.back() != '/'))
        fullPath += '/';
    return HLNValue {
        { "isFile", !isDirectory },
        { "isDirectory", isDirectory },
        { "fullPath", std::move(fullPath) },
        { "name", std::move(name) },
        { "filesystemName", std::move(fileSystemName) },
        { "nativeURL", std::move(nativeURL) },
    };
}

HLNValue HLNMetadataRecord(std::uint64_t size, std::string type, std::string name, std::string fullPath,
                           std::optional<double> lastModifiedDate)
{
    HLNValue record {
        { "size", size },
        { "type", std::move(type) },
        { "name", std::move(name) },
        { "fullPath", std::move(fullPath) },
    };
    // The key is left out, not set to null, when the date is unknown.
    if (lastModifiedDate)
        record["lastModifiedDate"] = *lastModifiedDate;
    return record;
}

HLNValue HLNFileSystemRecord(const std::string& name, HLNValue rootEntry)
{
    return HLNValue { { "name", name }, { "root", std::move(rootEntry) } };
}
