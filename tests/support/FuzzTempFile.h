// A file of this process that fuzz entries write their input to, for readers
// that take a path; removed when the process ends.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

class FuzzTempFile {
public:
    explicit FuzzTempFile(const char* extension) {
        char name[] = "/tmp/tavrune_fuzz_XXXXXX";
        const int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        m_base = name;
        m_path = m_base + extension;
    }
    ~FuzzTempFile() {
        std::remove(m_path.c_str());
        std::remove(m_base.c_str());
    }
    FuzzTempFile(const FuzzTempFile&) = delete;
    FuzzTempFile& operator=(const FuzzTempFile&) = delete;

    // The path, now holding exactly the bytes; empty when they cannot be written.
    const std::string& Write(const uint8_t* data, size_t size) const {
        static const std::string none;
        std::FILE* file = std::fopen(m_path.c_str(), "wb");
        if (!file) return none;
        const bool written = std::fwrite(data, 1, size, file) == size;
        return std::fclose(file) == 0 && written ? m_path : none;
    }

private:
    std::string m_base, m_path;
};
