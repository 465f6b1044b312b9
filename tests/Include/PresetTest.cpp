/*
 * Checks CEffectPreset's parameter list, its loading from a flat byte buffer and its copying.
 * Param builds one record and Buffer turns a count and some records into bytes; the tests pass
 * these to AddParam or LoadFromBuffer and read the outcome back through GetParamCount and
 * GetParam. The parameterized suite runs one body over a table of buffer shapes, so a new shape
 * needs only a new row.
 */
#include <EffectPreset.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace {

EffectParam Param(uint64_t raw, ParamType type) {
    EffectParam p;
    // Records are later copied as raw bytes, so any byte the two assignments below leave alone
    // must have a known value.
    std::memset(&p, 0, sizeof(p));
    p.value.raw = raw;
    p.type = type;
    return p;
}

// The buffer form: int32 count, then the records, packed; `offset` bytes of
// lead-in let a test place it at an odd address.
std::vector<uint8_t> Buffer(int32_t count, const std::vector<EffectParam>& params, size_t offset = 0) {
    // The count is written as given and never matched to params.size(), which lets a test claim 3
    // records and supply 2.
    std::vector<uint8_t> b(offset + sizeof(count) + params.size() * sizeof(EffectParam));
    std::memcpy(b.data() + offset, &count, sizeof(count));
    // data() of an empty vector may be null, which memcpy must not be given even for zero bytes.
    if (!params.empty())
        std::memcpy(b.data() + offset + sizeof(count), params.data(), params.size() * sizeof(EffectParam));
    return b;
}

TEST(EffectPreset, StartsZeroedAndEmpty) {
    CEffectPreset preset(true);
    EXPECT_EQ(preset.m_bFlag, 0);
    EXPECT_EQ(preset.m_szText0[0], 0);
    EXPECT_EQ(preset.m_szFamily[0], 0);
    EXPECT_EQ(preset.m_szEffect[0], 0);
    EXPECT_EQ(preset.GetParamCount(), 0u);
    EXPECT_EQ(preset.GetParam(0), nullptr);
}

TEST(EffectPreset, AddParamStopsAtTheLimit) {
    CEffectPreset preset;
    EXPECT_FALSE(preset.AddParam(nullptr));
    const EffectParam p = Param(7, PT_Slider);
    for (size_t i = 0; i < CEffectPreset::kMaxParams; ++i) ASSERT_TRUE(preset.AddParam(&p));
    EXPECT_FALSE(preset.AddParam(&p));
    // A literal instead of kMaxParams, so changing the constant fails here; the refused add must
    // also leave the count alone.
    EXPECT_EQ(preset.GetParamCount(), 10000u);
}

TEST(EffectPreset, BufferRoundTrip) {
    const std::vector<EffectParam> params = {Param(0x3F000000, PT_Slider), Param(1, PT_Check),
                                             Param(0xFF0000FF, PT_Color), Param(2, PT_List)};
    // At an odd address too: records are packed, not aligned.
    for (size_t offset : {0u, 1u}) {
        auto b = Buffer(4, params, offset);
        CEffectPreset preset;
        ASSERT_TRUE(preset.LoadFromBuffer(b.data() + offset, b.size() - offset));
        // Must stop the test on a mismatch, because the loop dereferences GetParam(i), which is
        // null for an index past the end of an empty list.
        ASSERT_EQ(preset.GetParamCount(), params.size());
        for (size_t i = 0; i < params.size(); ++i) {
            EXPECT_EQ(uint64_t{preset.GetParam(i)->value.raw}, uint64_t{params[i].value.raw});  // packed: copy out
            EXPECT_EQ(preset.GetParam(i)->type, params[i].type);
        }
    }
}

// One buffer shape and its outcome: count is what the header claims, records and cut decide the
// bytes really there, and loaded is the list's length afterwards, 0 in the failing rows.
struct BufferCase {
    const char* name;
    int32_t count;
    size_t records;   // records actually present
    int cut;          // bytes cut from the end
    bool result;
    size_t loaded;
};

class PresetBuffer : public ::testing::TestWithParam<BufferCase> {};

TEST_P(PresetBuffer, LoadsOnlyWhatTheBufferHolds) {
    const BufferCase& c = GetParam();
    std::vector<EffectParam> params(c.records, Param(5, PT_List));
    auto b = Buffer(c.count, params);
    // With no records and a cut of 1, three bytes remain, too few for the count itself.
    b.resize(b.size() - c.cut);

    CEffectPreset preset;
    const EffectParam old = Param(1, PT_Check);
    preset.AddParam(&old);  // loading always empties the list first
    EXPECT_EQ(preset.LoadFromBuffer(b.data(), b.size()), c.result);
    EXPECT_EQ(preset.GetParamCount(), c.loaded);
}

// A negative count loads as an empty list, and bytes after the last counted record are ignored.
// OverLimit supplies all of its 10001 records, so only the limit can refuse it, while INT_MAX
// times the record size would overflow 32-bit arithmetic. The names become test names, so they
// must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Cases, PresetBuffer,
    ::testing::Values(BufferCase{"Zero", 0, 0, 0, true, 0}, BufferCase{"Negative", -5, 0, 0, true, 0},
                      BufferCase{"Exact", 3, 3, 0, true, 3}, BufferCase{"ExtraBytes", 2, 3, 0, true, 2},
                      BufferCase{"OneRecordShort", 3, 2, 0, false, 0},
                      BufferCase{"LastRecordCut", 2, 2, 1, false, 0},
                      BufferCase{"CountCut", 0, 0, 1, false, 0},
                      BufferCase{"Huge", INT_MAX, 1, 0, false, 0},
                      BufferCase{"OverLimit", 10001, 10001, 0, false, 0},
                      BufferCase{"AtLimit", 10000, 10000, 0, true, 10000}),
    [](const ::testing::TestParamInfo<BufferCase>& info) { return info.param.name; });

TEST(EffectPreset, NullBufferFailsAndEmpties) {
    CEffectPreset preset;
    const EffectParam p = Param(1, PT_Check);
    preset.AddParam(&p);
    EXPECT_FALSE(preset.LoadFromBuffer(nullptr, 100));
    EXPECT_EQ(preset.GetParamCount(), 0u);
}

TEST(EffectPreset, AssignmentCopiesTextsAndValues) {
    CEffectPreset a;
    a.m_bFlag = 3;
    a.SetFamily("Transitions");
    a.SetEffectName("Dissolve");
    std::memset(a.m_szText0, 'x', CEffectPreset::kTextSize);  // no terminator
    const EffectParam p = Param(42, PT_List);
    a.AddParam(&p);

    CEffectPreset b;
    // "Dissolve" ends at index 8, so a copy that stopped at the terminator would leave 'y' at
    // index 9.
    std::memset(b.m_szEffect, 'y', CEffectPreset::kTextSize);
    b = a;
    EXPECT_EQ(b.m_bFlag, 3);
    EXPECT_STREQ(b.m_szFamily, "Transitions");
    EXPECT_STREQ(b.m_szEffect, "Dissolve");
    EXPECT_EQ(b.m_szEffect[9], 0);  // old bytes cleared
    // The source has no terminator, so the copy must give up its last byte for one.
    EXPECT_EQ(std::strlen(b.m_szText0), CEffectPreset::kTextSize - 1);
    ASSERT_EQ(b.GetParamCount(), 1u);
    EXPECT_EQ(uint64_t{b.GetParam(0)->value.raw}, 42u);

    CEffectPreset c(b);
    EXPECT_STREQ(c.m_szFamily, "Transitions");
    EXPECT_EQ(c.GetParamCount(), 1u);
}

}  // namespace
