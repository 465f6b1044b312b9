// The checks that keep recursive removal and copying of folders away from
// folders they must never touch.
#pragma once

#include <string>

#include "TRString.h"

namespace Common {
// True when inner is outer or lies below it. Both are absolute, normalised
// paths; compared component by component, without touching the disk.
bool IsSameOrInside(const std::string& inner, const std::string& outer);

// True when removing the resolved folder `resolved` would remove the root,
// the current folder `cwd` or one of its ancestors. Pure: no disk access.
bool IsProtectedFolder(const std::string& resolved, const std::string& cwd);

// True when removing path recursively would remove the root folder, however
// the path spells it ("//", "/tmp/..", "/./", a link to "/" with a trailing
// slash). A link itself (no trailing slash) would only be unlinked.
bool IsRootFolder(const TRString& path);

// True when a recursive removal of path must be refused: it resolves to the
// root, the current folder or an ancestor of it ("./", "..", "a/..", ...), or
// it is a wildcard spelling. Resolves the path; never removes anything.
bool RefusesFolderRemoval(const TRString& path);
}  // namespace Common
