// Stand-in for the media bundle. Its clips are small text files:
//
//   QUELLMAR width height fps duration alpha [flag ...]
//
// Frame k (k = position x fps, rounded) is one solid colour: blue = k & 255,
// green = k >> 8, red = 200, alpha 77 for clips with alpha and 0 for clips
// without. Flags make single operations fail or misbehave: openfail,
// status=N, framefail, paramsfail, seekfail, badsize, smallstride,
// nullpixels. Built as variants: QUELLMAR_NO_ENTRY (no factory entry) and
// QUELLMAR_FACTORY_ERROR (the entry answers an error).
#include "TavruneIO.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

// Answers the TavruneIO reader and frame interfaces from a one-line text description. The entry
// point makes a CReader; Open parses the line into a Clip, Seek stores a time, and GetFrame turns
// that time into an index and paints a CFrameObject with it. A frame takes what it needs from the
// clip while it is constructed, so it outlives the reader and a later Open. Both objects delete
// themselves in Release and count no references, so each must be released exactly once.
#define QUELLMAR_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using namespace TavruneIO;

struct Clip {
    int width = 0, height = 0;
    double fps = 0, duration = 0;
    int alpha = 0;
    int status = 0;
    std::set<std::string> flags;
    bool Has(const char* f) const { return flags.count(f) != 0; }
};

class CFrameObject final : public IFrame {
public:
    CFrameObject(const Clip& clip, int index) : m_params{} {
        const int w = clip.width, h = clip.height;
        // Only the reported stride shrinks: at width 4 it is 12, while the buffer still holds 16
        // bytes per row.
        const int stride = clip.Has("smallstride") ? w * 4 - 4 : w * 4;
        m_pixels.assign(static_cast<size_t>(w) * 4 * h, 0);
        for (size_t i = 0; i < m_pixels.size(); i += 4) {
            // Index 300 gives blue 44 and green 1; the two bytes tell frames apart up to index
            // 65535, after which the colours repeat.
            m_pixels[i + 0] = static_cast<uint8_t>(index & 0xFF);
            m_pixels[i + 1] = static_cast<uint8_t>((index >> 8) & 0xFF);
            m_pixels[i + 2] = 200;
            m_pixels[i + 3] = clip.alpha ? 77 : 0;
        }
        // Points into m_pixels, so the parameters that GetParams copies out are good only until
        // Release.
        m_params.pixels = clip.Has("nullpixels") ? nullptr : m_pixels.data();
        m_params.width = clip.Has("badsize") ? w + 1 : w;
        m_params.height = h;
        m_params.stride = stride;
        m_params.bytesPerPixel = 4;
        m_params.format = PF_BGRA8;
        m_params.flipped = 1;
        m_bFail = clip.Has("paramsfail");
    }
    int32_t Slot0() override { return -1; }
    int32_t Slot1() override { return -1; }
    int32_t Release() override {
        // The pixels go with the object, so a caller must copy them first.
        delete this;
        return 0;
    }
    int32_t Slot3() override { return -1; }
    int32_t Slot4() override { return -1; }
    int32_t Slot5() override { return -1; }
    int32_t Slot6() override { return -1; }
    int32_t GetParams(FrameParams* out) override {
        if (!out || m_bFail) return -1;
        *out = m_params;
        return 0;
    }

private:
    ~CFrameObject() = default;
    std::vector<uint8_t> m_pixels;
    FrameParams m_params;
    bool m_bFail = false;
};

class CReader final : public IReader {
public:
    int32_t Slot0() override { return -1; }
    int32_t Slot1() override { return -1; }
    int32_t Release() override {
        delete this;
        return 0;
    }
    int32_t Slot3() override { return -1; }
    int32_t Slot4() override { return -1; }
    int32_t Open(const char* path, int, int, int) override {
        if (!path) return -1;
        std::ifstream in(path);
        std::string line;
        if (!in || !std::getline(in, line)) return -1;
        std::istringstream words(line);
        std::string magic;
        Clip clip;
        // Parsing fills a local Clip, so a failed Open leaves an earlier clip and its position as
        // they were.
        if (!(words >> magic >> clip.width >> clip.height >> clip.fps >> clip.duration >> clip.alpha) ||
            magic != "QUELLMAR")
            return -1;
        for (std::string flag; words >> flag;) {
            // The value starts after the 7 characters of "status=": status=3 gives 3, and text
            // that is no number gives 0. Other words are kept even when nothing tests for them.
            if (flag.rfind("status=", 0) == 0) clip.status = std::atoi(flag.c_str() + 7);
            else clip.flags.insert(flag);
        }
        // The size limit also bounds a frame's buffer, to 4096 x 4096 x 4 bytes or 64 MiB.
        if (clip.Has("openfail") || clip.width <= 0 || clip.height <= 0 || clip.width > 4096 || clip.height > 4096)
            return -1;
        m_clip = clip;
        m_bOpen = true;
        m_fPosition = 0;
        return 0;
    }
    int32_t Slot6() override { return -1; }
    int32_t Slot7() override { return -1; }
    int32_t GetFrame(IFrame** out) override {
        if (!out || !m_bOpen || m_clip.Has("framefail")) return -1;
        const double last = std::floor(m_clip.duration * m_clip.fps) - 1;
        // At 25 fps and 2 seconds the last index is 49; position 1.99 rounds to 50 and is pulled
        // back to 49. An empty clip has a last index of -1, so the clamp to 0 must come second.
        double k = std::floor(m_fPosition * m_clip.fps + 0.5);
        if (k > last) k = last;
        if (k < 0) k = 0;
        *out = new CFrameObject(m_clip, static_cast<int>(k));
        return 0;
    }
    int32_t Slot9() override { return -1; }
    int32_t GetInfo(ClipInfo* out) override {
        if (!out || !m_bOpen) return -1;
        std::memset(out, 0xA5, sizeof(*out));  // unread fields hold anything
        out->width = m_clip.width;
        out->height = m_clip.height;
        out->fps = m_clip.fps;
        out->duration = m_clip.duration;
        out->status = m_clip.status;
        out->hasAlpha = m_clip.alpha;
        return 0;
    }
    int32_t Slot11() override { return -1; }
    int32_t Seek(double seconds) override {
        // The negated test refuses NaN as well as negative times. A time past the end is accepted
        // here and clamped by GetFrame.
        if (!m_bOpen || m_clip.Has("seekfail") || !(seconds >= 0)) return -1;
        m_fPosition = seconds;
        return 0;
    }

private:
    ~CReader() = default;
    Clip m_clip;
    bool m_bOpen = false;
    double m_fPosition = 0;
};

}  // namespace

#ifndef QUELLMAR_NO_ENTRY
QUELLMAR_EXPORT int32_t CreateTavruneReadObj(IReader** out) {
#ifdef QUELLMAR_FACTORY_ERROR
    if (out) *out = nullptr;
    // The error code is positive, so a caller has to test for non-zero rather than for negative
    // results.
    return 1;
#else
    if (!out) return -1;
    *out = new CReader;
    return 0;
#endif
}
#endif
