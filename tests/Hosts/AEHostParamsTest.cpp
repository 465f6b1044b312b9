// Parameter conversion, render information and frame operations of the
// adapter host object, over parameters placed in the simulated application.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "AEHost.h"
#include "AdobeHost.h"

using namespace adobehost;

namespace {

// Checks how CAEHost turns application parameters into effect values and back, fills RenderInfo
// from the command's timing, and reverses the channels of a frame. Use() builds a simulated
// application with an options parameter followed by the one under test, Recreate() builds the host
// over the simulator's data, and Read() converts effect parameter 0. The host reads the
// simulator's records when it is called, so a test can edit them through sim between two reads.
class AEHostParams : public ::testing::Test {
protected:
    // Runs before the members are destroyed, so the simulator still exists when the host lets go
    // of it.
    void TearDown() override {
        if (aeHost) aeHost->Release();
    }
    // Without a host bundle every effect parameter i is read at Adobe index 2.
    void Use(const AppProfile& profile, const PF_ParamDef& effectParam) {
        sim = std::make_unique<AdobeHost>(profile);
        PF_ParamDef options;
        std::memset(&options, 0, sizeof(options));
        options.param_type = PF_Param_ARBITRARY_DATA;
        PF_ParamDef copy = effectParam;
        // The order fixes the indices: the options record comes first, which puts the tested
        // parameter at Adobe index 2. A failed ASSERT here leaves Use() only, not the calling
        // test.
        ASSERT_EQ(sim->AddParam(&options), PF_Err_NONE);
        ASSERT_EQ(sim->AddParam(&copy), PF_Err_NONE);
        Recreate();
    }
    // The command is prepared before its pointers are handed to the constructor. Tests that change
    // sizes after Use() call this again so that the host starts from the new state.
    void Recreate() {
        if (aeHost) aeHost->Release();
        sim->PrepareCommand();
        aeHost = new CAEHost(&sim->InData(), &sim->OutData(), sim->Params(), sim->Output(), g_nEffectID);
        aeHost->SetAppInfo();
    }
    static PF_ParamDef Def(PF_ParamType type) {
        PF_ParamDef def;
        // Zeroes the whole union, so a test sets just the fields its type needs.
        std::memset(&def, 0, sizeof(def));
        def.param_type = type;
        return def;
    }
    EffectParam Read(ParamType type, bool* ok = nullptr) {
        EffectParam value;
        // The 0xEE fill marks what GetParam() did not write: an untouched value still reads as
        // 0xEE in all eight bytes.
        std::memset(&value, 0xEE, sizeof(value));
        const bool result = aeHost->GetParam(0, &value, type);
        if (ok) *ok = result;
        return value;
    }

    std::unique_ptr<AdobeHost> sim;
    CAEHost* aeHost = nullptr;
};

TEST_F(AEHostParams, SliderReadsNormalisedAndEqualBoundsLeaveOutputAlone) {
    PF_ParamDef slider = Def(PF_Param_FLOAT_SLIDER);
    slider.u.fs_d.slider_min = -1.0f;
    slider.u.fs_d.slider_max = 3.0f;
    slider.u.fs_d.value = 1.0;
    Use(PremiereProCC(), slider);
    // (1 - (-1)) / (3 - (-1)) = 2 / 4 = 0.5.
    EXPECT_FLOAT_EQ(Read(PT_Slider).value.f, 0.5f);

    // Both bounds are now -1, so the range to divide by is zero and the 0xEE fill must survive.
    sim->Param(2)->u.fs_d.slider_max = -1.0f;
    const EffectParam untouched = Read(PT_Slider);
    EXPECT_EQ(untouched.value.raw, 0xEEEEEEEEEEEEEEEEull);
}

TEST_F(AEHostParams, ColourPopupAndCheckBoxConvert) {
    PF_ParamDef colour = Def(PF_Param_COLOR);
    colour.u.cd.value = {255, 0x11, 0x22, 0x33};
    Use(PremiereProCC(), colour);
    // Red goes to the lowest byte, green to the next and blue to the third: 0x11, 0x22 << 8, 0x33
    // << 16. The source alpha of 255 is dropped.
    EXPECT_EQ(Read(PT_Color).value.color, 0x332211u) << "alpha byte 0";

    PF_ParamDef& def = *sim->Param(2);
    def.param_type = PF_Param_POPUP;
    // Popup values count from one and list values from zero, so 3 becomes 2 and 1 becomes 0.
    // Values below one are held at 0 instead of going negative.
    for (const auto& c : {std::pair<A_long, int32_t>{3, 2}, {1, 0}, {0, 0}, {-4, 0}}) {
        def.u.pd.value = c.first;
        EXPECT_EQ(Read(PT_List).value.i, c.second) << c.first;
    }
    def.param_type = PF_Param_CHECKBOX;
    def.u.bd.value = 7;
    // The mask keeps the 0xEE fill in the higher bytes out of the comparison. Any non-zero value,
    // here 7, becomes exactly 1.
    EXPECT_EQ(Read(PT_Check).value.raw & 0xFF, 1u);
    def.u.bd.value = 0;
    EXPECT_EQ(Read(PT_Check).value.raw & 0xFF, 0u);
}

TEST_F(AEHostParams, PointScalesByTheInputLayerAndClamps) {
    PF_ParamDef point = Def(PF_Param_POINT);
    // Given in percent; the application keeps pixels.
    point.u.td.x_value = 50 << 16;   // 4 of 8 pixels
    point.u.td.y_value = 150 << 16;  // 9: beyond the 6 rows, clamped
    Use(PremiereProCC(), point);
    sim->SetInputLayer(8, 6);
    const EffectParam value = Read(PT_Point);
    EXPECT_FLOAT_EQ(value.value.pt[0], 0.5f);
    EXPECT_FLOAT_EQ(value.value.pt[1], 1.0f);
}

TEST_F(AEHostParams, PointWithZeroSizedFrameIsAFailureNotADivision) {
    PF_ParamDef point = Def(PF_Param_POINT);
    point.u.td.x_value = 4 << 16;
    for (const AppProfile& profile : {PremiereProCC(), PremiereProCS3()}) {
        Use(profile, point);
        // Layer and frame sizes are both zeroed, so no usable size is left to scale by under
        // either profile.
        sim->SetInputLayer(0, 0);
        sim->SetFrameSize(0, 0);
        Recreate();
        bool ok = true;
        const EffectParam value = Read(PT_Point, &ok);
        EXPECT_FALSE(ok) << profile.label;
        EXPECT_EQ(value.value.raw, 0xEEEEEEEEEEEEEEEEull) << profile.label;
    }
}

TEST_F(AEHostParams, MissingParameterListGivesFalse) {
    Use(PremiereProCC(), Def(PF_Param_FLOAT_SLIDER));
    // The count is looked at when GetParam() is called, so the existing host sees the change
    // without Recreate().
    sim->InData().num_params = 2;  // the effect parameter is beyond the list
    EffectParam value;
    EXPECT_FALSE(aeHost->GetParam(0, &value, PT_Slider));
    EXPECT_FALSE(aeHost->GetParam(CAEHost::kMaxEffectParams, &value, PT_Slider));
}

TEST_F(AEHostParams, SetAEParamWritesEachType) {
    Use(PremiereProCC2015(), Def(PF_Param_FLOAT_SLIDER));
    // value.type selects the conversion: this record keeps its slider type while its popup, colour
    // and point fields are written in turn.
    PF_ParamDef def = Def(PF_Param_FLOAT_SLIDER);
    def.u.fs_d.slider_min = -1.0f;
    def.u.fs_d.slider_max = 3.0f;
    EffectParam value;
    std::memset(&value, 0, sizeof(value));
    value.type = PT_Slider;
    value.value.f = 0.25f;
    ASSERT_TRUE(aeHost->SetAEParam(&def, &value));
    // -1 + 0.25 * (3 - (-1)) = 0, the inverse of the slider read.
    EXPECT_DOUBLE_EQ(def.u.fs_d.value, 0.0);

    value.type = PT_List;
    value.value.i = 2;
    ASSERT_TRUE(aeHost->SetAEParam(&def, &value));
    EXPECT_EQ(def.u.pd.value, 3);

    // The target's alpha is preset to 9 and must stay, although the colour written below carries
    // 0xFF in its top byte.
    def.u.cd.value = {9, 0, 0, 0};
    value.type = PT_Color;
    value.value.color = 0xFF332211u;
    ASSERT_TRUE(aeHost->SetAEParam(&def, &value));
    EXPECT_EQ(def.u.cd.value.alpha, 9);
    EXPECT_EQ(def.u.cd.value.red, 0x11);
    EXPECT_EQ(def.u.cd.value.blue, 0x33);

    value.type = PT_Point;
    value.value.pt[0] = 0.5f;
    value.value.pt[1] = 0.25f;
    ASSERT_TRUE(aeHost->SetAEParam(&def, &value));
    // Points are stored as 16.16 fixed point over the simulator's 8 x 6 size: 0.5 * 8 = 4 pixels
    // and 0.25 * 6 = 1.5 pixels.
    EXPECT_EQ(def.u.td.x_value, 4 << 16);
    EXPECT_EQ(def.u.td.y_value, (6 << 16) / 4);

    EXPECT_FALSE(aeHost->SetAEParam(nullptr, &value));
    EXPECT_FALSE(aeHost->SetAEParam(&def, nullptr));
}

// One row of timing inputs followed by the RenderInfo values expected from them.
struct InfoCase {
    A_long current, step;
    A_u_long scale;
    A_long total, field;
    PF_RationalScale aspect;
    double time, fps, progress, pixelAspect;
    int32_t frameIndex;
    int16_t fieldCode;
};

TEST_F(AEHostParams, RenderInfoFromTheCommand) {
    // First row: 100 / 40 = 2.5 seconds, 40 / 4 = 10 fps, 100 / 200 = 0.5 progress, frame 100 / 4
    // = 25. In a field render the index is halved, 25 to 12, and the aspect {10, 11} gives 11 /
    // 10. The last row has zero divisors: time stays 7, fps and progress are 0, the aspect falls
    // back to 1, and the index is 7 / 2 = 3.
    const InfoCase cases[] = {
        {100, 4, 40, 200, PF_Field_FRAME, {1, 1}, 2.5, 10.0, 0.5, 1.0, 25, 3},
        {100, 4, 40, 200, PF_Field_UPPER, {10, 11}, 2.5, 10.0, 0.5, 1.1, 12, 1},
        {7, 0, 0, 0, PF_Field_LOWER, {0, 11}, 7.0, 0.0, 0.0, 1.0, 3, 2},
    };
    Use(PremiereProCC(), Def(PF_Param_FLOAT_SLIDER));
    for (const InfoCase& c : cases) {
        sim->Time().current = c.current;
        sim->Time().step = c.step;
        sim->Time().scale = c.scale;
        sim->Time().total = c.total;
        sim->Time().field = c.field;
        sim->Time().pixelAspect = c.aspect;
        // Carries the edited Time() values into the command data that the existing host reads.
        sim->PrepareCommand();
        RenderInfo info;
        std::memset(&info, 0, sizeof(info));
        aeHost->GetRenderInfo(&info);
        EXPECT_EQ(info.size, 64u);
        EXPECT_EQ(info.flags, 0x7Fu);
        EXPECT_DOUBLE_EQ(info.time, c.time) << c.current;
        EXPECT_DOUBLE_EQ(info.fps, c.fps) << c.current;
        EXPECT_DOUBLE_EQ(info.progress, c.progress) << c.current;
        EXPECT_NEAR(info.pixelAspect, c.pixelAspect, 1e-12) << c.current;
        EXPECT_EQ(info.frameIndex, c.frameIndex) << c.current;
        EXPECT_EQ(info.field, c.fieldCode) << c.current;
        EXPECT_DOUBLE_EQ(info.trailing, 1.0);
    }
}

// Without a frame processor, channels are reversed by the pixel's real size.
TEST_F(AEHostParams, ChannelReversalWithoutProcessorKeepsSampleSize) {
    Use(PremiereProCC(), Def(PF_Param_FLOAT_SLIDER));
    float floats[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};
    FrameParams frame;
    std::memset(&frame, 0, sizeof(frame));
    frame.pixels = reinterpret_cast<uint8_t*>(floats);
    frame.width = 1;
    frame.height = 2;
    // Row 0 is floats[1] and row 1 lies 16 bytes before it, at floats[0]; both must be reached.
    frame.stride = -16;
    frame.pixels += 16;  // rows ascend from the last
    frame.bytesPerPixel = 16;
    frame.format = PF_BGRA32F;
    aeHost->SwapChannelsCPU(frame);
    EXPECT_EQ(std::vector<float>(floats[0], floats[0] + 4), (std::vector<float>{4, 3, 2, 1}));
    EXPECT_EQ(std::vector<float>(floats[1], floats[1] + 4), (std::vector<float>{8, 7, 6, 5}));

    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    frame.pixels = bytes;
    frame.width = 2;
    frame.height = 1;
    frame.stride = 8;
    // The format still says 32-bit float, so it is bytesPerPixel that decides the sample size: 4
    // bytes per pixel means one byte per channel.
    frame.bytesPerPixel = 4;
    aeHost->SwapChannelsCPU(frame);
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8), (std::vector<uint8_t>{4, 3, 2, 1, 8, 7, 6, 5}));

    EXPECT_EQ(aeHost->DuplicateFrame(frame, nullptr, true).pixels, nullptr);
}

}  // namespace
