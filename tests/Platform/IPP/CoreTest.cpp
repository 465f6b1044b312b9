/*
 * Exercises the primitives' basic services: static start-up, running without leaving threads
 * behind, and image allocation. The thread test runs morphology, filter, resize and remap between
 * two readings of the process's thread count. The allocation tests check row padding and
 * alignment, then the sizes and pointers that must be refused with null.
 */
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdint>
#include <vector>

#include "ipp.h"
#include "ipp_remap.h"

namespace {

// Linux lists one entry per thread of the process in this directory, so counting names that don't
// start with a dot gives the live threads; -1 means it could not be opened.
int ThreadCount() {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d))
        if (e->d_name[0] != '.') ++n;
    closedir(d);
    return n;
}

TEST(IppCore, StaticInitSucceeds) { EXPECT_EQ(ippStaticInit(), ippStsNoErr); }

TEST(IppCore, PrimitivesStartNoThreads) {
    const int before = ThreadCount();
    const int w = 1024, h = 768;
    std::vector<Ipp8u> src(static_cast<size_t>(w) * h * 4, 7), dst(src.size());
    const float kernel[25] = {1.f / 25};
    IppiMorphState* state = nullptr;
    const Ipp8u mask[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    ASSERT_EQ(ippiMorphologyInitAlloc_8u_C4R(w, mask, {3, 3}, {1, 1}, &state), ippStsNoErr);
    EXPECT_EQ(ippiDilateBorderReplicate_8u_C4R(src.data(), w * 4, dst.data(), w * 4, {w, h}, ippBorderRepl, state),
              ippStsNoErr);
    ippiMorphologyFree(state);
    // The start moves two rows down and 8 bytes, two pixels, right. A 5 x 5 kernel anchored at its
    // middle reads two pixels on each side, so the region shrinks by 4 both ways to stay inside
    // src.
    EXPECT_EQ(ippiFilter32f_8u_C4R(src.data() + 2 * w * 4 + 8, w * 4, dst.data(), w * 4, {w - 4, h - 4}, kernel,
                                   {5, 5}, {2, 2}),
              ippStsNoErr);
    Ipp8u buffer[64];
    EXPECT_EQ(ippiResizeSqrPixel_8u_C4R(src.data(), {w, h}, w * 4, {0, 0, w, h}, dst.data(), w * 4,
                                        {0, 0, w / 2, h / 2}, 0.5, 0.5, 0, 0, IPPI_INTER_LINEAR, buffer),
              ippStsNoErr);
    // Steps are in bytes, so w * 4 fits both a map row of one float per pixel and an image row of
    // four 8-bit channels.
    std::vector<Ipp32f> xs(static_cast<size_t>(w) * h, 3.5f), ys(xs.size(), 2.25f);
    EXPECT_EQ(ippiRemap_8u_C4R(src.data(), {w, h}, w * 4, {0, 0, w, h}, xs.data(), w * 4, ys.data(), w * 4,
                               dst.data(), w * 4, {w, h}, IPPI_INTER_LINEAR),
              ippStsNoErr);
    EXPECT_EQ(ThreadCount(), before);
}

TEST(IppCore, ImageAllocationPadsAndAlignsRows) {
    struct Case {
        Ipp8u* (*alloc)(int, int, int*);
        int bytesPerPixel;
    };
    const Case cases[] = {{ippiMalloc_8u_C1, 1}, {ippiMalloc_8u_C2, 2}, {ippiMalloc_8u_C3, 3}, {ippiMalloc_8u_C4, 4}};
    for (const Case& c : cases) {
        int step = 0;
        Ipp8u* p = c.alloc(13, 5, &step);
        ASSERT_NE(p, nullptr);
        // With three channels a row needs 39 bytes, so the smallest step that passes this check
        // and the next is 64.
        EXPECT_GE(step, 13 * c.bytesPerPixel);
        EXPECT_EQ(step % 64, 0);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u);
        p[step * 5 - 1] = 1;  // the whole block is usable
        ippiFree(p);
    }
    int step = 0;
    Ipp32f* f = ippiMalloc_32f_C4(3, 2, &step);
    ASSERT_NE(f, nullptr);
    // Three pixels of four 4-byte floats take 48 bytes.
    EXPECT_GE(step, 48);
    ippiFree(f);
}

TEST(IppCore, BadAllocationSizesGiveNull) {
    // Starts non-zero so that the check below proves a refused allocation resets the step.
    int step = 5;
    EXPECT_EQ(ippiMalloc_8u_C4(0, 4, &step), nullptr);
    EXPECT_EQ(step, 0);
    EXPECT_EQ(ippiMalloc_8u_C4(4, -1, &step), nullptr);
    EXPECT_EQ(ippiMalloc_8u_C4(4, 4, nullptr), nullptr);
    // One such row would take 2^34 bytes, more than the int step can hold.
    EXPECT_EQ(ippiMalloc_32f_C4(1 << 30, 1 << 30, &step), nullptr);
    EXPECT_EQ(ippsMalloc_8u(0), nullptr);
    ippiFree(nullptr);
    ippsFree(nullptr);
}

}  // namespace
