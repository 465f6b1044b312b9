// What the library relies on of the media bundle ("Quellmar"): its factory
// entry point, the reader and frame objects by table position, and the clip
// information record. Positions not listed are never called.
#pragma once

#include <videofx.h>

#include <cstddef>
#include <cstdint>

namespace TavruneIO {

#pragma pack(push, 4)
struct ClipInfo {
    int32_t width;
    int32_t height;
    uint8_t unused8[16];
    double fps;
    double duration;  // seconds
    uint8_t unused40[8];
    int32_t status;    // usable only when 0
    int32_t hasAlpha;  // 0: the frames carry no alpha
    int32_t unused56;
};
#pragma pack(pop)

static_assert(sizeof(ClipInfo) == 60, "clip information record");
static_assert(offsetof(ClipInfo, fps) == 24 && offsetof(ClipInfo, duration) == 32 && offsetof(ClipInfo, status) == 48 &&
                  offsetof(ClipInfo, hasAlpha) == 52,
              "clip information offsets");

// Every operation answers 0 for success.
class IFrame {
public:
    virtual int32_t Slot0() = 0;
    virtual int32_t Slot1() = 0;
    virtual int32_t Release() = 0;  // 2
    virtual int32_t Slot3() = 0;
    virtual int32_t Slot4() = 0;
    virtual int32_t Slot5() = 0;
    virtual int32_t Slot6() = 0;
    virtual int32_t GetParams(FrameParams* out) = 0;  // 7

protected:
    ~IFrame() = default;
};

class IReader {
public:
    virtual int32_t Slot0() = 0;
    virtual int32_t Slot1() = 0;
    virtual int32_t Release() = 0;  // 2
    virtual int32_t Slot3() = 0;
    virtual int32_t Slot4() = 0;
    virtual int32_t Open(const char* path, int a, int b, int c) = 0;  // 5
    virtual int32_t Slot6() = 0;
    virtual int32_t Slot7() = 0;
    virtual int32_t GetFrame(IFrame** out) = 0;  // 8: the frame at the current position
    virtual int32_t Slot9() = 0;
    virtual int32_t GetInfo(ClipInfo* out) = 0;  // 10
    virtual int32_t Slot11() = 0;
    virtual int32_t Seek(double seconds) = 0;  // 12

protected:
    ~IReader() = default;
};

using CreateReaderFunc = int32_t (*)(IReader** out);
inline constexpr const char* kCreateReaderName = "CreateTavruneReadObj";

}  // namespace TavruneIO
