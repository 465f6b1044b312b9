/*
 * Reads bounded regular files and replaces output files in one step, through a temporary and a
 * rename. OutputFile::Check must succeed before Write, because it settles the target and
 * permissions that Write uses. Write registers its temporary in a shared set under g_tempLock,
 * fills it without the lock so that several outputs can be written at once, then takes the lock
 * again to rename it. AbandonTemporaries takes the same lock for good, so after it no output can
 * be put in place.
 */
#include "Files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

namespace RenderTool {

namespace {

std::string Reason() { return std::strerror(errno); }

// For modes already known not to be regular: a regular file would come out as "a special file".
const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISFIFO(mode)) return "a pipe";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}

// Permissions of a newly created file: 0666 less the process umask.
mode_t NewFileMode() {
    // The umask can be read only by setting it, so it is zeroed and put back. The static does this
    // once per process; a mask of 022 gives 0644.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

// "a/b.png" gives "a", "/b.png" gives "/" and a bare "b.png" gives ".", so the result can always
// be opened as a folder name.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped; a
        // signal that interrupts it is no failure.
        const ssize_t n = write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

const char kTempPrefix[] = ".tavrune-render-";

// The temporaries being written, and the folders swept of stale ones. Held
// while a temporary is made or renamed, and for good once abandoned. Never
// destroyed: the signal thread may read them while the process exits.
std::mutex& g_tempLock = *new std::mutex;
std::set<std::string>& g_temps = *new std::set<std::string>;
std::set<std::string>& g_swept = *new std::set<std::string>;

// The process that wrote a temporary named "<prefix><pid>-XXXXXX"; 0 for
// any other name.
pid_t WriterOf(const std::string& name) {
    const size_t head = sizeof(kTempPrefix) - 1;
    if (name.compare(0, head, kTempPrefix) != 0) return 0;
    long pid = 0;
    size_t i = head;
    // Ten digits at most, with INT_MAX checked afterwards. In ".tavrune-render-1234-aB3xYz" the
    // digits end at index 20, and the length must be 27: a dash and six characters more.
    for (; i < name.size() && i < head + 10 && name[i] >= '0' && name[i] <= '9'; ++i) pid = pid * 10 + (name[i] - '0');
    if (i == head || pid <= 0 || pid > INT_MAX || name.size() != i + 7 || name[i] != '-') return 0;
    return static_cast<pid_t>(pid);
}

void SweepStaleTemporaries(const std::string& folder) {
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (const dirent* e = readdir(d)) {
        const pid_t writer = WriterOf(e->d_name);
        if (writer == 0 || writer == getpid()) continue;
        const std::string path = folder + "/" + e->d_name;
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link with a matching name is left alone.
        if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) continue;
        // Signal 0 only asks whether the process exists. Only ESRCH means it is gone; EPERM means
        // it runs under another user, so its file stays.
        if (kill(writer, 0) != 0 && errno == ESRCH) unlink(path.c_str());
    }
    closedir(d);
}

}  // namespace

// A Write still filling its temporary blocks at its second lock and never reaches the rename. The
// calling thread must not hold g_tempLock already, and a second call would wait forever.
void AbandonTemporaries() {
    g_tempLock.lock();  // never released
    for (const std::string& t : g_temps) unlink(t.c_str());
    g_temps.clear();
}

bool IdentifyFile(const std::string& path, FileId& id) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return false;
    id = FileId{st.st_dev, st.st_ino};
    return true;
}

InputFile::~InputFile() {
    if (m_file) std::fclose(m_file);
}

bool InputFile::Open(const std::string& path, uint64_t maxBytes, std::string& error) {
    // Non-blocking, so that opening a pipe cannot wait for a writer.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot read " + path + ": " + Reason();
        return false;
    }
    struct stat st;
    // Asks about the open descriptor, not the path, so the type and size checked belong to the
    // file that will be read.
    if (fstat(fd, &st) != 0) {
        error = "cannot read " + path + ": " + Reason();
        close(fd);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "cannot read " + path + ": it is " + KindOf(st.st_mode) + ", not a regular file";
        close(fd);
        return false;
    }
    if (static_cast<uint64_t>(st.st_size) > maxBytes) {
        error = "cannot read " + path + ": it is larger than " + std::to_string(maxBytes >> 20) + " MiB";
        close(fd);
        return false;
    }
    m_size = static_cast<uint64_t>(st.st_size);
    // Non-blocking mode was needed only for the open; now that the file is known to be regular,
    // reads go back to normal.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    m_file = fdopen(fd, "rb");
    // The stream owns the descriptor only once fdopen succeeds; until then each failure has to
    // close it here.
    if (!m_file) {
        error = "cannot read " + path + ": " + Reason();
        close(fd);
        return false;
    }
    return true;
}

namespace {

// The picture goes to a temporary in the target's folder, renamed over the
// target: the folder must be one the process may add files to.
bool FolderWritable(const std::string& path, const std::string& target, std::string& error) {
    const std::string folder = FolderOf(target);
    if (access(folder.c_str(), W_OK | X_OK) == 0) return true;
    // Saved first, since building the strings below may change errno.
    const int why = errno;
    const std::string which = why == EACCES || why == EROFS ? "its folder " + folder + ": " : "";
    error = "cannot write " + path + ": " + which + std::strerror(why);
    return false;
}

}  // namespace

bool OutputFile::Check(const std::string& path, const std::vector<FileId>& inputs, std::string& error) {
    m_path = m_target = path;
    m_mode = NewFileMode();
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return FolderWritable(path, path, error);  // a new file
        error = "cannot write " + path + ": " + Reason();
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        // Write the file the link names; the link itself stays.
        char* resolved = realpath(path.c_str(), nullptr);
        if (!resolved) {
            error = "will not write " + path + ": it is a symbolic link to a missing file";
            return false;
        }
        m_target = resolved;
        std::free(resolved);
        // st still describes the link, so it is filled again for the file behind it; the checks
        // below and m_mode depend on that.
        if (stat(m_target.c_str(), &st) != 0) {
            error = "cannot write " + path + ": " + Reason();
            return false;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        error = "will not replace " + path + ": it is " + KindOf(st.st_mode) + ", not a regular file";
        return false;
    }
    // Compares device and inode, so a hard link or another spelling of an input's path is caught
    // too. The search needs inputs sorted by FileId's operator<.
    if (std::binary_search(inputs.begin(), inputs.end(), FileId{st.st_dev, st.st_ino})) {
        error = "will not replace " + path + ": it is an input of this render";
        return false;
    }
    // A rename needs write access to the folder only, so without this test a read-only file would
    // be replaced.
    if (access(m_target.c_str(), W_OK) != 0) {
        error = "cannot write " + path + ": " + Reason();
        return false;
    }
    m_mode = st.st_mode & 07777;
    return FolderWritable(path, m_target, error);
}

bool OutputFile::Write(const std::vector<uint8_t>& bytes, std::string& error,
                       const std::function<void()>& written) const {
    const std::string folder = FolderOf(m_target);
    std::string temp = folder + "/" + kTempPrefix + std::to_string(getpid()) + "-XXXXXX";
    int fd = -1;
    {
        // Creating and registering under one lock leaves no moment when AbandonTemporaries could
        // miss a file that exists.
        std::lock_guard<std::mutex> hold(g_tempLock);
        if (g_swept.insert(folder).second) SweepStaleTemporaries(folder);
        fd = mkstemp(&temp[0]);
        if (fd >= 0) g_temps.insert(temp);
    }
    if (fd < 0) {
        error = "cannot write " + m_path + ": " + Reason();
        return false;
    }
    // mkstemp creates the file with owner-only access, so the mode is set explicitly. The data is
    // synced before the rename, so that the target's name is not given to contents still
    // unwritten.
    bool ok = WriteAll(fd, bytes.data(), bytes.size()) && fchmod(fd, m_mode) == 0 && fsync(fd) == 0;
    int saved = errno;
    if (close(fd) != 0 && ok) ok = false, saved = errno;
    std::lock_guard<std::mutex> hold(g_tempLock);
    g_temps.erase(temp);
    if (ok) {
        // The target may have changed since Check: replace a regular file only.
        struct stat st;
        if (lstat(m_target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
            unlink(temp.c_str());
            error = "will not replace " + m_path + ": it changed while the picture was rendered";
            return false;
        }
        ok = rename(temp.c_str(), m_target.c_str()) == 0;
        saved = errno;
    }
    if (!ok) {
        unlink(temp.c_str());
        error = "cannot write " + m_path + ": " + std::strerror(saved);
        return false;
    }
    // Runs with g_tempLock held, so the callback must not call Write or AbandonTemporaries.
    if (written) written();
    return true;
}

}  // namespace RenderTool
