#include "PngFile.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace RenderTool {

namespace {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

std::string Reason() { return std::strerror(errno); }

}  // namespace

std::unique_ptr<TestHost::TestFrame> ReadPng(const std::string& path, PixelFormat format, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path + ": " + Reason();
        return nullptr;
    }
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.size() < sizeof(kSignature) || std::memcmp(bytes.data(), kSignature, sizeof(kSignature)) != 0) {
        error = path + " is not a PNG file";
        return nullptr;
    }
    cv::Mat picture;
    try {
        picture = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
        if (!picture.empty() && picture.depth() == CV_16U) picture.convertTo(picture, CV_8U, 1.0 / 257);
    } catch (const std::exception&) {
        picture.release();
    }
    const int channels = picture.empty() ? 0 : picture.channels();
    if (picture.empty() || picture.depth() != CV_8U || channels < 1 || channels > 4) {
        error = path + " is a damaged PNG file";
        return nullptr;
    }
    auto frame = std::make_unique<TestHost::TestFrame>(picture.cols, picture.rows, format);
    for (int y = 0; y < picture.rows; ++y) {
        const uint8_t* p = picture.ptr<uint8_t>(y);
        for (int x = 0; x < picture.cols; ++x, p += channels) {
            // grey, grey + alpha, BGR or BGRA
            const bool grey = channels < 3;
            const uint8_t alpha = channels == 2 ? p[1] : channels == 4 ? p[3] : 255;
            const TestHost::RGBA8 c = grey ? TestHost::RGBA8{p[0], p[0], p[0], alpha}
                                           : TestHost::RGBA8{p[2], p[1], p[0], alpha};
            frame->Set8(x, y, c);
        }
    }
    return frame;
}

bool WritePng(const std::string& path, const TestHost::TestFrame& frame, std::string& error) {
    cv::Mat picture(frame.Height(), frame.Width(), CV_8UC4);
    for (int y = 0; y < frame.Height(); ++y) {
        uint8_t* row = picture.ptr<uint8_t>(y);
        for (int x = 0; x < frame.Width(); ++x, row += 4) {
            const TestHost::RGBA8 c = frame.Get8(x, y);
            row[0] = c.b, row[1] = c.g, row[2] = c.r, row[3] = c.a;
        }
    }
    std::vector<unsigned char> bytes;
    try {
        if (!cv::imencode(".png", picture, bytes)) bytes.clear();
    } catch (const std::exception&) {
        bytes.clear();
    }
    if (bytes.empty()) {
        error = "cannot encode " + path;
        return false;
    }
    const size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    std::string temp = (slash == std::string::npos ? std::string("./") : folder) + ".tavrune-render-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + Reason();
        return false;
    }
    temp = name.data();
    fchmod(fd, 0644);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    const bool written = done == bytes.size() && fsync(fd) == 0;
    const int savedErrno = errno;
    close(fd);
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        if (written) errno = errno ? errno : savedErrno;
        error = "cannot write " + path + ": " + Reason();
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

}  // namespace RenderTool
