#pragma once
// The whole of an open regular file, read only when it holds at most a cap: its size is
// looked at before anything is read, and no more than that size is read. Any thread.
#include <cstddef>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace plat {

enum class WholeFileError {
    NotRegular = 1,  // a folder, a device, a pipe...
    TooLarge,
    Unreadable,
};
constexpr const char* errorDomain(WholeFileError) { return "whole-file"; }

ErrorOr<Bytes> readWholeRegularFile(int fd, std::size_t cap);

}  // namespace plat
