#pragma once
// The bridge's value type: JSON values whose binary kind holds byte buffers.
#include "platform/foundation/Value.h"

using HLNValue = plat::Value;
using HLNBytes = plat::Bytes;
