// Input and output files of the render tool. Inputs are regular files of a
// bounded size. An output is written whole to a temporary file beside the
// file it replaces and renamed over it, and only ever replaces a regular
// file: a symbolic link is followed to the file it names (the link stays),
// anything else (folder, device, pipe, socket) is refused, and so is a file
// that is one of the inputs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace RenderTool {

// A file's identity, whatever the spelling of its path.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
    bool operator<(const FileId& o) const { return device != o.device ? device < o.device : inode < o.inode; }
};

// Temporaries are named ".tavrune-render-<pid>-XXXXXX". The first write
// into a folder removes the ones there that are this user's regular files
// and whose process no longer runs: left by a run that was killed.
//
// Removes the temporaries being written and lets no other be made or
// renamed: for a process about to end on a signal.
void AbandonTemporaries();

// The identity of the file a path names (links followed); false when there
// is none.
bool IdentifyFile(const std::string& path, FileId& id);

class InputFile {
public:
    InputFile() = default;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile();

    // Opens a regular file of at most maxBytes bytes for reading.
    bool Open(const std::string& path, uint64_t maxBytes, std::string& error);
    std::FILE* Get() const { return m_file; }
    uint64_t Size() const { return m_size; }

private:
    std::FILE* m_file = nullptr;
    uint64_t m_size = 0;
};

// Where an output goes. Check() says whether the path may be written and
// finds the file to replace; Write() puts the bytes there.
class OutputFile {
public:
    // `inputs`: files the output must not replace, sorted.
    bool Check(const std::string& path, const std::vector<FileId>& inputs, std::string& error);
    // `written` is called once the file is in place, before any signal can
    // abandon the temporaries.
    bool Write(const std::vector<uint8_t>& bytes, std::string& error,
               const std::function<void()>& written = {}) const;

private:
    std::string m_path;    // as given, for messages
    std::string m_target;  // the file replaced: m_path, or where its link points
    mode_t m_mode = 0;     // permissions of the replaced file, or the default for a new one
};

}  // namespace RenderTool
