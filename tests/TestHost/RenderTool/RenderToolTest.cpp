// tavrune-render as a separate process: listing, describing, PNG round
// trips in every host format on the CPU and the GPU, sequences, and the
// refusals of bad input (one line, non-zero exit, no output left behind).
#include "RenderToolFixture.h"

namespace RenderToolTest {
namespace {

// Each row is looked up by number and name together, with the number padded as the tool prints it,
// so a change to the column layout fails here as well as a renamed or renumbered effect.
TEST_F(RenderTool, ListsTheEffectsWithTheirDevices) {
    const Result r = RunTool("list");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"0    Aspect Ratio", "20   Sharpen", "24   Davez Evaver"}) {
        const size_t at = r.out.find(line);
        ASSERT_NE(at, std::string::npos) << r.out;
        // The search for the devices is confined to this effect's own row, from the match up to
        // the next line end. Searching the whole output would let another effect's "CPU, GPU"
        // satisfy the check.
        EXPECT_NE(r.out.substr(at, r.out.find('\n', at) - at).find("CPU, GPU"), std::string::npos);
    }
}

// The effect is asked for in lower case although the listing spells it "Aspect Ratio", so this
// also covers name lookup that ignores case; the second call covers lookup by number.
TEST_F(RenderTool, DescribesParametersPresetsAndTooltips) {
    const Result r = RunTool("describe 'aspect ratio'");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* text : {"Width", "slider 0 to 100, default 100", "Fit Frame", "check box, default off",
                             "colour, default #FF000000", "point, default 0.5,0.5", "\"Adds rounded corners\"",
                             "17 Circle"})
        EXPECT_NE(r.out.find(text), std::string::npos) << text << "\n" << r.out;
    const Result s = RunTool("describe 20");
    EXPECT_NE(s.out.find("Strength"), std::string::npos);
    EXPECT_NE(s.out.find("default 28.5"), std::string::npos) << s.out;
}

// Slider values as a host displays them, to two decimals: the float noise
// of a normalised value goes, the decimals a value has stay.
TEST_F(RenderTool, DescribeShowsValuesAtTheDisplaysPrecision) {
    // `line` is matched with its spacing and its closing newline. The newline pins the end of the
    // value: "default 28\n" fails on 28.00 and on 28.0001 alike. The name column is wider for
    // Stabilizer than for the other effects, so the padding has to be counted for each effect.
    struct Case {
        const char* effect;
        const char* line;
    } cases[] = {
        {"'Davez Evaver'", "   1 Brightness   slider -100 to 100, default -0.98\n"},
        {"'Davez Evaver'", "   2 Saturation   slider -100 to 100, default -100\n"},
        {"'Davez Evaver'", "   3 Hue          slider -100 to 100, default 15.02\n"},
        {"'Davez Evaver'", "   0 Contrast     slider -100 to 100, default 28\n"},
        {"'Auto Contrast'", "   1 Vibrance     slider -100 to 100, default 0.02\n"},
        {"Stabilizer", "  10 Center            slider -100 to 100, default -100\n"},
        {"Sharpen", "default 28.5\n"},
    };
    for (const Case& c : cases) {
        const Result r = RunTool(std::string("describe ") + c.effect);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.line), std::string::npos) << c.line << r.out;
    }
}

// "Aspect Ratio" at its defaults copies the picture: a round trip through a
// PNG in each host format, on the CPU and on the GPU.
TEST_F(RenderTool, RoundTripThroughAPNG) {
    for (const char* format : {"bgra8", "argb8", "bgra32f", "argb32f"})
        for (const char* device : {"", " --gpu"}) {
            SCOPED_TRACE(std::string(format) + device);
            const std::string out = dir + "/out.png";
            const Result r = RunTool("render 0 '" + input + "' '" + out + "' --format " + format + device);
            ASSERT_EQ(r.status, 0) << r.err;
            EXPECT_NE(r.out.find(out), std::string::npos) << "says where the result is";
            const cv::Mat back = cv::imread(out, cv::IMREAD_UNCHANGED);
            // The float formats must come back as 8-bit, four-channel pictures too. This stays an
            // ASSERT because cv::norm throws when its two pictures differ in type.
            ASSERT_EQ(back.type(), CV_8UC4);
            EXPECT_EQ(cv::norm(back, source, cv::NORM_INF), 0.0);
            // Removed after each of the eight runs, so that a run which writes nothing cannot pass
            // on the picture of the run before.
            std::remove(out.c_str());
        }
}

TEST_F(RenderTool, PresetAndOverridesChangeTheResult) {
    const std::string a = dir + "/a.png", b = dir + "/b.png";
    ASSERT_EQ(RunTool("render 'Davez Evaver' '" + input + "' '" + a + "' --preset 'Black N White'").status, 0);
    // IMREAD_UNCHANGED keeps the alpha channel; the default mode would give three channels, and
    // reading those as Vec4b below would be wrong.
    const cv::Mat grey = cv::imread(a, cv::IMREAD_UNCHANGED);
    for (int y = 0; y < grey.rows; ++y)
        for (int x = 0; x < grey.cols; ++x) {
            const cv::Vec4b p = grey.at<cv::Vec4b>(y, x);
            ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << x << "," << y;
        }
    // Width 50 of 100: the left and right quarters take the frame colour.
    ASSERT_EQ(RunTool("render 0 '" + input + "' '" + b + "' --set Width=50 --set 'Frame=#102030' --set Opacity=100")
                  .status,
              0);
    const cv::Mat box = cv::imread(b, cv::IMREAD_UNCHANGED);
    // The colour is given as red, green, blue, while OpenCV stores blue first, so #102030 reads
    // back as 0x30, 0x20, 0x10, with alpha 255 for a six-digit colour. at() takes row, then
    // column: column 0 lies in the left bar, and column 6 must lie in the middle half. At a width
    // of 16, for example, columns 4 to 11 stay picture.
    EXPECT_EQ(box.at<cv::Vec4b>(4, 0), cv::Vec4b(0x30, 0x20, 0x10, 255));
    EXPECT_EQ(box.at<cv::Vec4b>(4, 6), source.at<cv::Vec4b>(4, 6));
}

// Names that repeat inside an effect: describe shows them with their group,
// and each parameter is set by that name or by its number; the bare name,
// or a preset name given twice, is refused with the candidates. A list is
// set by an item's label as well as its number.
TEST_F(RenderTool, RepeatedNamesReachEveryParameter) {
    const Result d = RunTool("describe 'Dual Booster'");
    ASSERT_EQ(d.status, 0) << d.err;
    // "Center" is expected without a group, next to the two Brightness entries that carry theirs.
    // The trailing space keeps a longer name from matching.
    for (const char* text : {"   7 Dark/Brightness ", "  11 Light/Brightness ", "   1 Center "})
        EXPECT_NE(d.out.find(text), std::string::npos) << text << "\n" << d.out;
    // Returns the bytes of the PNG file, so the comparisons below are between whole files, and
    // each call takes its own name to keep results apart. A failed status is an EXPECT because
    // ASSERT cannot be used in a lambda that returns a value.
    const auto render = [&](const std::string& effect, const std::string& options, const std::string& name) {
        const std::string out = dir + "/" + name + ".png";
        const Result r = RunTool("render " + Quote(effect) + " " + Quote(input) + " " + Quote(out) + " " + options);
        EXPECT_EQ(r.status, 0) << options << ": " << r.err;
        return ReadBytes(out);
    };
    const std::string plain = render("Dual Booster", "", "plain");
    const std::string dark = render("Dual Booster", "--set Dark/Brightness=100", "dark");
    const std::string light = render("Dual Booster", "--set light/brightness=100", "light");
    EXPECT_NE(dark, plain);
    EXPECT_NE(light, plain);
    // Both results differing from the plain one is not enough: two names that reached the same
    // parameter would pass that. This line shows that they reach different ones.
    EXPECT_NE(dark, light);
    EXPECT_EQ(render("Dual Booster", "--set 7=100", "seven"), dark);

    const std::string mask = render("Detail by Luma", "--set 'Show Mask=2'", "mask2");
    EXPECT_NE(mask, render("Detail by Luma", "", "nomask"));
    EXPECT_EQ(render("Detail by Luma", "--set 'show mask=Shadow Mask'", "masklabel"), mask);
    // Presets 9 and 10 share the name "Portrait", as the refusal below shows, so only their
    // numbers can tell them apart.
    EXPECT_NE(render("Selective Focus", "--preset 10", "p10"), render("Selective Focus", "--preset 9", "p9"));
    // Leaves only the input picture in the folder before the refusals are run.
    for (const std::string& f : Files(dir))
        if (f != "in.png") std::remove((dir + "/" + f).c_str());

    const std::string io = " " + Quote(input) + " " + Quote(dir + "/out.png");
    // `mention` is a part of the expected message. For an ambiguous name it holds the candidates
    // in order, each as group/name with its number, which is what a user needs to choose one.
    // Parameter 0 exists but cannot be set, so its message differs from that for the unknown 13.
    struct Case {
        std::string args, mention;
    } cases[] = {
        {"render 'Dual Booster'" + io + " --set Brightness=100",
         "parameter name \"Brightness\" is ambiguous for Dual Booster: Dark/Brightness (7), Light/Brightness (11)"},
        {"render 'Detail by Luma'" + io + " --set Halo=10",
         "Highlights/Halo (2), Shadows/Halo (7)"},
        {"render 'Shadows and Highlights'" + io + " --set Range=10", "Shadow/Range (2), Highlight/Range (6)"},
        {"render 'Dual Booster'" + io + " --set Dusk/Brightness=1", "unknown parameter \"Dusk/Brightness\""},
        {"render 'Dual Booster'" + io + " --set 13=1", "unknown parameter \"13\""},
        {"render 'Dual Booster'" + io + " --set 0=1", "cannot be set"},
        {"render 'Selective Focus'" + io + " --preset Portrait",
         "preset name \"Portrait\" is ambiguous for Selective Focus: presets 9, 10"},
        {"render 'Detail by Luma'" + io + " --set 'Show Mask=Mask'", "bad choice \"Mask\" for Show Mask"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        ExpectRefused(RunTool(c.args), c.mention);
    }
}

TEST_F(RenderTool, GPUAgreesWithCPU) {
    const std::string cpu = dir + "/cpu.png", gpu = dir + "/gpu.png";
    ASSERT_EQ(RunTool("render 20 '" + input + "' '" + cpu + "' --preset Harsh").status, 0);
    const Result r = RunTool("render 20 '" + input + "' '" + gpu + "' --preset Harsh --gpu");
    ASSERT_EQ(r.status, 0) << r.err;
    // Without this check, a run that stayed on the CPU would compare the CPU with itself and pass.
    EXPECT_NE(r.out.find("GPU"), std::string::npos);
    // The largest difference in any channel of any pixel may be one level: 100 against 101 passes,
    // 100 against 102 fails.
    EXPECT_LE(cv::norm(cv::imread(cpu, cv::IMREAD_UNCHANGED), cv::imread(gpu, cv::IMREAD_UNCHANGED), cv::NORM_INF),
              1.0);
}

// Progress counts positions in the range, not file numbers: frame 5 of 3-5 is reported as "frame 3
// of 3". The output pattern pads, so that same frame is written as out005.png.
TEST_F(RenderTool, SequenceWithProgress) {
    for (int i = 3; i <= 5; ++i) ASSERT_TRUE(cv::imwrite(dir + "/seq" + std::to_string(i) + ".png", source));
    const Result r = RunTool("render 24 '" + dir + "/seq%d.png' '" + dir + "/out%03d.png' --frames 3-5");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"/out003.png", "/out004.png", "/out005.png"}) EXPECT_TRUE(Exists(dir + name)) << name;
    EXPECT_NE(r.err.find("frame 3 of 3"), std::string::npos) << r.err;
    for (int i = 3; i <= 5; ++i) {
        std::remove((dir + "/seq" + std::to_string(i) + ".png").c_str());
        // The fixed "00" fits one-digit frame numbers only; a range reaching 10 would need the
        // padding worked out.
        std::remove((dir + "/out00" + std::to_string(i) + ".png").c_str());
    }
}

TEST_F(RenderTool, RefusesBadInput) {
    const std::string out = dir + "/out.png";
    {
        // The inner block closes the stream, so the text is on disk before the tool first runs.
        std::ofstream text(dir + "/text.png");
        text << "not a picture\n";
    }
    struct Case {
        std::string args, mention;
    } cases[] = {
        {"render Blur '" + input + "' '" + out + "'", "unknown effect"},
        {"render 25 '" + input + "' '" + out + "'", "unknown effect"},
        {"render Sharpen '" + input + "' '" + out + "' --set Radius=3", "unknown parameter"},
        {"render Sharpen '" + input + "' '" + out + "' --set Strength=300", "outside"},
        {"render Sharpen '" + input + "' '" + out + "' --preset Blunt", "unknown preset"},
        {"render Sharpen '" + dir + "/missing.png' '" + out + "'", "cannot read"},
        {"render Sharpen '" + dir + "/text.png' '" + out + "'", "not a PNG"},
        {"render Sharpen '" + input + "' '" + dir + "/no/such/folder/out.png'", "cannot write"},
        {"render Sharpen '" + dir + "/%s.png' '" + dir + "/o%d.png' --frames 1-2", "pattern"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = RunTool(c.args);
        // ExpectRefused runs with the text file out of the folder. It is then written again for
        // the next case, since one of them reads it, and the stream closes at the end of each
        // turn, before the tool starts again. The last turn leaves a copy, which is removed after
        // the loop.
        std::remove((dir + "/text.png").c_str());
        ExpectRefused(r, c.mention);
        std::ofstream text(dir + "/text.png");
        text << "not a picture\n";
    }
    std::remove((dir + "/text.png").c_str());
}

TEST_F(RenderTool, OutputThatCannotBeWrittenLeavesNothing) {
    // The output name is a folder: refused, and no temporary is left.
    const std::string folder = dir + "/taken.png";
    // The folder is writable by its owner, so the refusal comes from its being a folder and not
    // from its permissions.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const Result r = RunTool("render 24 '" + input + "' '" + folder + "'");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(folder + ": it is a folder"), std::string::npos) << r.err;
    // rmdir takes only an empty folder, so a file left inside would keep the folder in place.
    rmdir(folder.c_str());
    EXPECT_EQ(Files(dir), std::vector<std::string>{"in.png"});
}

}  // namespace
}  // namespace RenderToolTest
