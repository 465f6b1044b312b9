// The textures and programs of one render: made on request, refused beyond
// the room or for an empty size, and all freed when the scratch ends.
#include "CommonShaders.h"
#include "GPUProcessorsTestSupport.h"
#include "GpuScratch.h"

#include "GLVideoHost.h"

#include <gtest/gtest.h>

namespace {

class GpuScratchTest : public gputest::GPUTest {};

TEST_F(GpuScratchTest, FreesWhatItMadeAndRefusesBeyondItsRoom) {
    // Counts are compared with this baseline, so textures and shaders that already exist do not
    // matter.
    const int textures = TestHost::GLVideoHost::LiveTextures(), shaders = TestHost::GLVideoHost::LiveShaders();
    {
        // The inner block ends the scratch's life before the final counts are taken.
        GPUProcessors::GpuScratch scratch(helper);
        TextureParams* t = scratch.Texture(5, 3, PF_ARGB32F, true);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, 5);
        EXPECT_EQ(t->height, 3);
        EXPECT_EQ(t->format, PF_ARGB32F);
        EXPECT_EQ(t->flipped, 1);
        EXPECT_EQ(scratch.Texture(0, 3, PF_BGRA8, false), nullptr);
        EXPECT_EQ(scratch.Texture(4, -1, PF_BGRA8, false), nullptr);
        // Starts at 1 because the 5 x 3 texture holds the first place. That all of these succeed
        // shows the two refused sizes above used up no room.
        for (int i = 1; i < GPUProcessors::GpuScratch::kMax; ++i)
            ASSERT_NE(scratch.Texture(2, 2, PF_BGRA8, false), nullptr) << i;
        EXPECT_EQ(scratch.Texture(2, 2, PF_BGRA8, false), nullptr);
        ASSERT_NE(scratch.Program(CommonShaders::ssVertexDefault, CommonShaders::ssCopy_FCopy), nullptr);
        // The refused requests left no texture behind either: exactly kMax were added.
        EXPECT_EQ(TestHost::GLVideoHost::LiveTextures(), textures + GPUProcessors::GpuScratch::kMax);
        // Only growth is checked, so the test does not depend on how many shaders a program keeps.
        EXPECT_GT(TestHost::GLVideoHost::LiveShaders(), shaders);
    }
    EXPECT_EQ(TestHost::GLVideoHost::LiveTextures(), textures);
    EXPECT_EQ(TestHost::GLVideoHost::LiveShaders(), shaders);
}

}  // namespace
