// Fuzz entry: any two texts through the path functions (folding, parents,
// names and extensions, joining, safe names).
#include "FuzzInput.h"
#include "Mac/PathLibrary.h"

// The results are thrown away: a run fails only when one of the calls crashes or trips a check.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const std::string a = in.Text(255);
    // Taken after Text, so the second path is whatever the first one left over.
    const std::string b(reinterpret_cast<const char*>(in.Rest()), in.Left());
    const TRString path(a.c_str(), a.size()), other(b.c_str(), b.size());
    const TRString folded = PathLibrary::CollapsePath(path);
    // Folds the already folded path once more, so the function also sees its own output.
    PathLibrary::CollapsePath(folded);
    PathLibrary::GetFileNameFromPath(path);
    PathLibrary::GetDirectoryWithFile(path, other);
    PathLibrary::GetDirectoryWithoutFile(path);
    PathLibrary::GetDirectoryPathWithoutLastSlash(path);
    PathLibrary::GetParentDir(path);
    PathLibrary::RemoveExtension(path);
    PathLibrary::GetExtension(path);
    PathLibrary::GetFileNameWithoutExtensionFromPath(path);
    PathLibrary::GetSafeFileName(path, other);
    return 0;
}
