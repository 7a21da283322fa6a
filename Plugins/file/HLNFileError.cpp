/*
 * Turns an errno value into the file error code sent to the page in two steps: conditionOf sorts
 * errno values into a few conditions, and HLNFileErrorForErrno picks the code for that condition
 * according to the operation. HLNFileErrorResult then wraps a code as the integer message of a
 * failure result.
 */
#include "Plugins/file/HLNFileError.h"

#include <cerrno>

namespace {

enum class Condition { NoSuchFile, ReadError, TooLarge, NoPermission, OutOfSpace, Other };

// Several errno values share one condition. Every value not listed, 0 included, falls to Other.
Condition conditionOf(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
        return Condition::NoSuchFile;
    case EIO:
        return Condition::ReadError;
    case EFBIG:
    case EOVERFLOW:
        return Condition::TooLarge;
    case EACCES:
    case EPERM:
    case EROFS:
        return Condition::NoPermission;
    case ENOSPC:
    case EDQUOT:
        return Condition::OutOfSpace;
    default:
        return Condition::Other;
    }
}

}  // namespace

HLNFileError HLNFileErrorForErrno(int error, HLNFileOperation operation)
{
    const Condition condition = conditionOf(error);
    switch (operation) {
    case HLNFileOperation::Remove:
        if (condition == Condition::NoSuchFile)
            return HLNFileError::NotFound;
        // For a remove, a missing item is NotFound (1), a permission error is
        // NoModificationAllowed (6) and any other condition is Abort (3). For example, EROFS gives
        // 6 and ENOSPC gives 3.
        return condition == Condition::NoPermission ? HLNFileError::NoModificationAllowed : HLNFileError::Abort;
    case HLNFileOperation::CopyMove:
        switch (condition) {
        case Condition::ReadError:
        case Condition::TooLarge:
            return HLNFileError::NotReadable;
        case Condition::NoPermission:
            return HLNFileError::NoModificationAllowed;
        case Condition::OutOfSpace:
            return HLNFileError::QuotaExceeded;
        default:
            return HLNFileError::InvalidModification;
        }
    case HLNFileOperation::Metadata:
        return condition == Condition::NoSuchFile ? HLNFileError::NotFound : HLNFileError::Abort;
    }
    // Reached only by an operation value outside the three enumerators.
    return HLNFileError::Abort;
}

HLNPluginResult HLNFileErrorResult(HLNFileError code, HLNResultStatus status)
{
    return HLNPluginResult::resultWithStatusMessageAsInt(status, static_cast<std::int32_t>(code));
}
