/*
 * Decides, for one original/backup pair, which side is newer by comparing modification dates taken
 * from plat::WebStorageFiles. itemIsNewerThanItem compares two folders entry by entry and anything
 * else through fileIsNewerThanFile. shouldBackup and shouldRestore call it with the pair in the
 * two orders.
 */
#include "HollinLib/Plugins/HLNLocalStorage/HLNBackupInfo.h"

#include "platform/foundation/FileManager.h"
#include "platform/web/WebStorageFiles.h"

HLNBackupInfo::HLNBackupInfo(std::string original, std::string backup, std::string label)
    : m_original(std::move(original))
    , m_backup(std::move(backup))
    , m_label(std::move(label))
{
}

bool HLNBackupInfo::fileIsNewerThanFile(const std::string& a, const std::string& b)
{
    auto dateA = plat::WebStorageFiles::modificationDate(a);
    auto dateB = plat::WebStorageFiles::modificationDate(b);
    if (!dateA)
        return false;
    // With a dated 5 and b undated the result is true; a and b both dated 5 give false, so an
    // unchanged pair is copied in neither direction.
    return !dateB || *dateA > *dateB;
}

bool HLNBackupInfo::itemIsNewerThanItem(const std::string& a, const std::string& b)
{
    auto files = plat::FileManager::defaultManager();
    if (!files->fileExists(a))
        return false;
    // Only a folder against a folder is walked; a folder against a missing or plain item goes to
    // the single-date comparison below.
    if (files->isDirectory(a) && files->isDirectory(b)) {
        for (const std::string& subpath : files->subpathsOfDirectory(a)) {
            // A database's log counts through the database's own date.
            if (plat::WebStorageFiles::isDatabaseCompanion(subpath))
                continue;
            if (fileIsNewerThanFile(a + "/" + subpath, b + "/" + subpath))
                return true;
        }
        return false;
    }
    return fileIsNewerThanFile(a, b);
}

bool HLNBackupInfo::shouldBackup() const { return itemIsNewerThanItem(m_original, m_backup); }

bool HLNBackupInfo::shouldRestore() const { return itemIsNewerThanItem(m_backup, m_original); }
