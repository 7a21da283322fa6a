#pragma once
// HLNBackupInfo: one pair of web storage items, the web view's file or folder
// (`original`) and its copy (`backup`), with a label for log lines and results, and the
// rules that decide which side is newer. A value type: rows are built once and then only
// read, so they may be copied to and read from any thread. Dates come from the current
// plat::FileManager.
#include <string>

class HLNBackupInfo {
public:
    HLNBackupInfo(std::string original, std::string backup, std::string label);

    const std::string& original() const { return m_original; }
    const std::string& backup() const { return m_backup; }
    const std::string& label() const { return m_label; }

    // a is newer than b when b has no modification date and a has one, or when a's date
    // is later than b's. Equal dates, or no date for a, give false. A file's date is the
    // later of its own and its write-ahead log's ("<file>-wal"): a database the web view
    // writes may have its last changes only there.
    static bool fileIsNewerThanFile(const std::string& a, const std::string& b);
    // False when a does not exist. Two folders: true as soon as some item a/p at any depth
    // (sub-folders included) is a newer file than b/p; an empty folder gives false.
    // Databases' companion files ("-wal", "-shm", "-journal") are not compared.
    // Anything else is compared as files.
    static bool itemIsNewerThanItem(const std::string& a, const std::string& b);

    // original newer than backup.
    bool shouldBackup() const;
    // backup newer than original.
    bool shouldRestore() const;

    bool operator==(const HLNBackupInfo&) const = default;

private:
    std::string m_original;
    std::string m_backup;
    std::string m_label;
};
