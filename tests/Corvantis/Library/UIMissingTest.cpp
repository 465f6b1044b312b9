// Forwarding when the custom-UI bundle is missing at the first call: the
// failure is final, even once the bundle appears.
#include "FakeManager.h"

#include <Corvantis.h>
#include <PontevarBundle.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(GetCustomUIWithManager, AFailedLoadIsNotRetried) {
    const fs::path folder = Common::PontevarUIBundle::GetFolder();
    fs::remove_all(folder);
    FakeManager manager;
    EXPECT_EQ(GetCustomUIWithManager(&manager), nullptr);

    // The bundle appears afterwards; the library does not look again.
    fs::create_directories(folder);
    fs::copy(fs::path(PONTEVAR_TEST_DIR) / "Working" / "PontevarUI.bundle", folder / "PontevarUI.bundle",
             fs::copy_options::recursive);
    EXPECT_EQ(GetCustomUIWithManager(&manager), nullptr);
    EXPECT_FALSE(CCorvantis::LoadPontevarUILibrary());

    // A fresh holder finds it, so the file system was not the reason.
    Common::PontevarUIBundle holder;
    EXPECT_TRUE(holder.load(&manager));
    holder.unload();
    fs::remove_all(folder);
}
