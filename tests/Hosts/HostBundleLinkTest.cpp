// Where the transition plug-ins look for the host bundle: beside the plug-in
// first, then the common folder (a folder of the tests in this build).
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "AdobeHost.h"
#include "BundleSandbox.h"

using namespace adobehost;

namespace {

const char kPlugin[] = "BrakmoorCommonFolderTest";
const char kHalcrest[] = "Halcrest";

// Starts each test with a plug-in that has no host bundle in either place. A test then puts
// bundles where it wants them and calls GlobalSetup, which does the searching.
class HostBundleLink : public ::testing::Test {
protected:
    void SetUp() override {
        std::error_code ec;
        // The common folder is shared by the tests and lies outside the sandbox, so a bundle left
        // there by an earlier run would be found by this one.
        std::filesystem::remove_all(HOSTS_COMMON_DIR, ec);
        std::filesystem::create_directories(HOSTS_COMMON_DIR, ec);
        const std::string bundle = sandbox.Copy(kPlugin);
        ASSERT_FALSE(bundle.empty());
        host = std::make_unique<AdobeHost>(PremiereProCC());
        ASSERT_TRUE(host->Load(bundle)) << host->LoadError();
    }
    void TearDown() override {
        // The application goes first, so that the plug-in is no longer in use when the folder is
        // emptied.
        host.reset();
        std::error_code ec;
        std::filesystem::remove_all(HOSTS_COMMON_DIR, ec);
    }
    // Puts a host bundle (the plain one, or a variant) beside the plug-in.
    std::string PutBeside(const std::string& variant = "") {
        // Returns the code file inside the bundle, not the bundle folder, because IsLoaded needs
        // the file that was loaded.
        return BundleSandbox::Executable(sandbox.Copy(kHalcrest, From(variant)), kHalcrest);
    }
    std::string PutInCommonFolder(const std::string& variant = "") {
        return BundleSandbox::Executable(BundleSandbox::CopyBundle(kHalcrest, From(variant), HOSTS_COMMON_DIR),
                                         kHalcrest);
    }
    static std::string From(const std::string& variant) {
        return variant.empty() ? std::string(TAVRUNE_BUNDLE_DIR) : std::string(HOSTS_VARIANT_DIR) + "/" + variant;
    }

    BundleSandbox sandbox;
    std::unique_ptr<AdobeHost> host;
};

TEST_F(HostBundleLink, TheBundleBesideThePluginComesFirst) {
    const std::string beside = PutBeside();
    const std::string common = PutInCommonFolder("cannot-unload");
    EXPECT_EQ(host->GlobalSetup(), PF_Err_NONE);
    EXPECT_TRUE(BundleSandbox::IsLoaded(beside));
    // Finding a usable bundle beside the plug-in ends the search; the common one is not even left
    // open.
    EXPECT_FALSE(BundleSandbox::IsLoaded(common));
    EXPECT_EQ(host->GlobalSetdown(), PF_Err_NONE);
}

TEST_F(HostBundleLink, TheCommonFolderServesWhenNoneIsBeside) {
    const std::string common = PutInCommonFolder();
    EXPECT_EQ(host->GlobalSetup(), PF_Err_NONE);
    EXPECT_TRUE(BundleSandbox::IsLoaded(common));
    EXPECT_EQ(host->GlobalSetdown(), PF_Err_NONE);
    // The set-down gives up a bundle from the common folder just as it would one beside the
    // plug-in.
    EXPECT_FALSE(BundleSandbox::IsLoaded(common));
}

TEST_F(HostBundleLink, ABundleThatRefusesTheManagerFallsThrough) {
    // This variant can be loaded but does not yield a usable manager, so the search must go on to
    // the next place.
    const std::string beside = PutBeside("no-halcrest2");
    const std::string common = PutInCommonFolder();
    EXPECT_EQ(host->GlobalSetup(), PF_Err_NONE);
    EXPECT_FALSE(BundleSandbox::IsLoaded(beside)) << "a refusing bundle is released at once";
    EXPECT_TRUE(BundleSandbox::IsLoaded(common));
    EXPECT_EQ(host->GlobalSetdown(), PF_Err_NONE);
}

TEST_F(HostBundleLink, NoUsableBundleRefusesTheSetup) {
    const std::string beside = PutBeside("no-halcrest2");
    EXPECT_EQ(host->GlobalSetup(), PF_Err_INTERNAL_STRUCT_DAMAGED);
    EXPECT_FALSE(BundleSandbox::IsLoaded(beside));
    // No negative caching: a bundle that appears later is found.
    const std::string common = PutInCommonFolder();
    // The same plug-in is set up again with no set-down in between: a refused set-up leaves
    // nothing that blocks the next one.
    EXPECT_EQ(host->GlobalSetup(), PF_Err_NONE);
    EXPECT_TRUE(BundleSandbox::IsLoaded(common));
    EXPECT_EQ(host->GlobalSetdown(), PF_Err_NONE);
}

}  // namespace
