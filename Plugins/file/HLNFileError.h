#pragma once
// HLNFileError: the file error codes the file plugin sends to the page (the numbers of the
// W3C File API's FileError), as the bare integer message of a failure result, as a rule
// with status 6 (IO error).
//
// One mapping turns a platform error (an errno value) into a code. The same error gives
// different codes by operation:
//
//   condition                      errno                       remove  copy/move  metadata
//   no such file                   ENOENT, ENOTDIR, ELOOP        1        9          1
//   read error                     EIO                           3        4          3
//   file too large                 EFBIG, EOVERFLOW              3        4          3
//   no write permission            EACCES, EPERM, EROFS          6        6          3
//   out of space                   ENOSPC, EDQUOT                3       10          3
//   anything else                                                3        9          3
//
// ELOOP is what the beneath-root opener answers for a symbolic link on the way: such a
// path names nothing inside the file system.
#include <cstdint>

#include "HollinLib/HLNPluginResult.h"

enum class HLNFileError : std::int32_t {
    NotFound = 1,
    Security = 2,
    Abort = 3,
    NotReadable = 4,
    Encoding = 5,
    NoModificationAllowed = 6,
    InvalidState = 7,
    Syntax = 8,
    InvalidModification = 9,
    QuotaExceeded = 10,
    TypeMismatch = 11,
    PathExists = 12,
};

enum class HLNFileOperation {
    Remove,
    CopyMove,
    Metadata,
};

HLNFileError HLNFileErrorForErrno(int error, HLNFileOperation operation);

// A failure result with the code as its bare integer message.
HLNPluginResult HLNFileErrorResult(HLNFileError code, HLNResultStatus status = HLNResultStatus::IOError);
