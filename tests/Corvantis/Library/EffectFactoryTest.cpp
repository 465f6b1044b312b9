// The factory of built-in effects: the exact name table, wrong libraries,
// case and nulls, and the usage-statistics hook of what it makes.
#include "BaseEffectHelper.h"
#include "Corvantis.h"
#include "EffectFactory.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

namespace {

// Checks the factory against one hand-written table of library and effect names. The table drives
// two tests: one makes an effect from each pair and checks its name, statistics flag and reference
// count, the other walks the factory's own enumeration beside the table. A list of near misses
// must give null, and a last test makes a same-named effect by catalogue number to show that its
// statistics flag differs.
struct Pair {
    const char* library;
    const char* effect;
};

// Order matters here: the enumeration test compares entry by entry by index, so a built-in added
// to the factory needs its row at the same position.
const Pair kValid[] = {
    {"Tavrune Video Corvantis", "Pixelator"},
    {"Tavrune Video Corvantis", "Detail Enhancer"},
    {"Tavrune Video Corvantis", "Touch Up"},
    {"Tavrune Video Corvantis II", "Chroma Key"},
    {"Tavrune Video Corvantis IV", "Luma Key"},
    {"Tavrune Video Corvantis V", "Alpha Processor"},
    {"Tavrune Video Corvantis VI", "Garbage Matte"},
};

TEST(EffectFactory, MakesEachBuiltInByItsNames) {
    for (const Pair& p : kValid) {
        SCOPED_TRACE(p.effect);
        IVideoEffect* e = g_EffectFactory.CreateEffect(p.library, p.effect);
        ASSERT_NE(e, nullptr);
        EXPECT_STREQ(e->GetName(), p.effect);
        // The cast takes no reference, so hooks is not released and is valid only as long as e.
        auto* hooks = dynamic_cast<CBaseEffectHelper*>(e);
        ASSERT_NE(hooks, nullptr);
        EXPECT_FALSE(hooks->AllowUsageStatistics()) << "built-ins keep out of the statistics";
        // The returned counts prove the starting count: 1 goes to 2, back to 1, then 0, after
        // which e must not be used.
        EXPECT_EQ(e->AddRef(), 2u);
        EXPECT_EQ(e->Release(), 1u) << "made with one reference";
        EXPECT_EQ(e->Release(), 0u);
    }
}

// The names it gives out are the table, in order, and each makes its effect.
TEST(EffectFactory, EnumeratesItsNames) {
    const char *library = nullptr, *effect = nullptr;
    unsigned count = 0;
    for (; EffectFactory::EnumEffect(count, &library, &effect); ++count) {
        // Stops before kValid is read past its end should the factory list more than the table's
        // seven pairs; the count check after the loop catches fewer.
        ASSERT_LT(count, std::size(kValid));
        EXPECT_STREQ(library, kValid[count].library);
        EXPECT_STREQ(effect, kValid[count].effect);
        IVideoEffect* e = g_EffectFactory.CreateEffect(library, effect);
        ASSERT_NE(e, nullptr) << effect;
        e->Release();
    }
    EXPECT_EQ(count, std::size(kValid));
    EXPECT_FALSE(EffectFactory::EnumEffect(~0u, &library, &effect));
    EXPECT_TRUE(EffectFactory::EnumEffect(0, nullptr, nullptr)) << "either name may be left out";
}

TEST(EffectFactory, AnyOtherPairGivesNull) {
    // Most rows change one thing about a valid pair, such as the numeral, the case or a trailing
    // space.
    const Pair wrong[] = {
        {"Tavrune Video Corvantis II", "Luma Key"},   // the numeral must match
        {"Tavrune Video Corvantis", "Chroma Key"},
        {"Tavrune Video Corvantis IV", "luma key"},   // case
        {"Tavrune Video Corvantis", "Alpha Processor"},
        {"Tavrune Video Corvantis V", "Garbage Matte"},
        {"tavrune video corvantis", "Detail Enhancer"},
        {"Tavrune Video Corvantis", "Detail Enhancer "},  // whole string
        {"Tavrune Video Corvantis", "Detail"},
        {"Tavrune Video Corvantis", "Sharpen"},  // catalogue only
        {"Tavrune Video Corvantis II", "Pixelator"},
        {"Tavrune Video Corvantis", "Touch up"},
        {"", ""},
        {"Tavrune Video Corvantis", nullptr},
        {nullptr, "Detail Enhancer"},
        {nullptr, nullptr},
    };
    for (const Pair& p : wrong)
        EXPECT_EQ(g_EffectFactory.CreateEffect(p.library, p.effect), nullptr)
            << (p.library ? p.library : "(null)") << " / " << (p.effect ? p.effect : "(null)");
}

// The same class made by number takes part in the statistics.
TEST(EffectFactory, TheCatalogueFormAllowsStatistics) {
    CCorvantis* library = new CCorvantis;
    // Looked up by number, not through g_EffectFactory, yet the name equals a built-in's.
    IVideoEffect* numbered = library->CreateEffect(6);
    ASSERT_NE(numbered, nullptr);
    EXPECT_STREQ(numbered->GetName(), "Detail Enhancer");
    auto* hooks = dynamic_cast<CBaseEffectHelper*>(numbered);
    ASSERT_NE(hooks, nullptr);
    EXPECT_TRUE(hooks->AllowUsageStatistics());
    numbered->Release();
    library->Release();
}

}  // namespace
