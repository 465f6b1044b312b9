// The check that keeps folder removal away from the root folder.
#pragma once

#include "TRString.h"

namespace Common {
// True when removing path recursively would remove the root folder, however
// the path spells it ("//", "/tmp/..", "/./", a link to "/" with a trailing
// slash). A link itself (no trailing slash) would only be unlinked.
bool IsRootFolder(const TRString& path);
}  // namespace Common
