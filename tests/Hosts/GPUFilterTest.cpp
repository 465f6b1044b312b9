// The Premiere GPU-filter classes over a simulated application: its suites,
// device buffers on the OpenCL device PoCL provides, and the stand-in host
// bundle's dissolve (this build's transition identity) on its GL context.
#include <gtest/gtest.h>

// This must be defined before the CL headers are read, since they choose from it which API to
// declare. At 120 (OpenCL 1.2) clCreateCommandQueue, which the fixture calls, is not yet
// deprecated.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <cmath>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "AEHost.h"
#include "GPUHost.h"
#include "HalcrestControl.h"
#include "Mac/LibLinkMac.h"
#include "Transitions/Transitions.h"

namespace {

// ---------------------------------------------------------------------------
// The simulated application

struct FakePPix {
    // Borrowed: the fixture's buffers list holds the reference and releases it, so copies of a
    // FakePPix may share one buffer.
    cl_mem buffer = nullptr;
    // Distance in bytes between the starts of two rows. It may be larger than width * 16, and the
    // render tests depend on that difference.
    csSDK_int32 rowBytes = 0;
    prRect bounds{};
    // Four 32-bit floats a pixel, which is where the 16 bytes per pixel in Frame and Pixel come
    // from.
    csSDK_uint32 format = PrPixelFormat_GPU_BGRA_4444_32f;
};

// The handle is simply the address of the FakePPix, and PPixOf casts it back. The object must
// therefore outlive every use of its handle, and a copy of it has a different handle.
PPixHand HandOf(FakePPix& p) { return reinterpret_cast<PPixHand>(&p); }
FakePPix& PPixOf(PPixHand h) { return *reinterpret_cast<FakePPix*>(h); }

// What the fake suite functions answer from and what they record. Each test gets a fresh one
// through the fixture, changes its fields to shape the application, and reads the counters
// afterwards.
struct FakeApp {
    // Acquire adds one and Release takes one away under the suite's name. TearDown expects zero
    // for each entry, so both a leaked suite and one released twice fail the test.
    std::map<std::string, int> open;  // suites acquired and not released
    // A name set to true makes Acquire refuse that suite. Names that were never set read as false.
    std::map<std::string, bool> missing;
    PrGPUDeviceInfo device{};
    int32_t applId = PF_ApplId_PremierePro;
    // Node properties as text by key; a key that is absent makes GetNodeProperty fail.
    std::map<std::string, std::string> properties;
    // Keyed by the application's own parameter index, which is two above the effect's index in
    // these tests. An absent index means the application has no value.
    std::map<csSDK_int32, PrParam> params;
    // Each index asked for, in order, including those that had no value.
    std::vector<csSDK_int32> paramsAsked;
    PrTime frameTicks = 0;
    csSDK_int32 parNum = 1, parDen = 1;
    // Number of property texts handed back through PrDisposePtr.
    int disposed = 0;
};
// The suite functions are plain C function pointers without a context argument, so they find their
// state here. It is set in SetUp and must stay set for as long as a filter may call a suite,
// because the functions do not check it for null.
FakeApp* g_App = nullptr;

prSuiteError GetDeviceCount(csSDK_uint32* count) {
    *count = 1;
    return suiteError_NoError;
}
prSuiteError GetDeviceInfo(csSDK_uint32, csSDK_uint32 index, PrGPUDeviceInfo* out) {
    // GetDeviceCount reports one device, so index 0 is the only valid one.
    if (index != 0 || !out) return suiteError_InvalidParms;
    *out = g_App->device;
    return suiteError_NoError;
}
// Hands out the cl_mem itself without retaining it, so the receiver gains no reference of its own.
prSuiteError GetGPUPPixData(PPixHand p, void** out) {
    *out = PPixOf(p).buffer;
    return suiteError_NoError;
}
prSuiteError GetBounds(PPixHand p, prRect* out) {
    *out = PPixOf(p).bounds;
    return suiteError_NoError;
}
prSuiteError GetRowBytes(PPixHand p, csSDK_int32* out) {
    *out = PPixOf(p).rowBytes;
    return suiteError_NoError;
}
prSuiteError GetPixelFormat(PPixHand p, csSDK_uint32* out) {
    *out = PPixOf(p).format;
    return suiteError_NoError;
}
// The other half of GetNodeProperty: the text came from strdup, so it has to go back through free.
void DisposePtr(PrMemoryPtr p) {
    ++g_App->disposed;
    std::free(p);
}
// Gives the caller its own heap copy of the text, which the caller must return through
// PrDisposePtr. Nothing is allocated on failure, so nothing is to be disposed of then.
prSuiteError GetNodeProperty(csSDK_int32 node, const char* key, PrMemoryPtr* out) {
    auto it = g_App->properties.find(key);
    // 7 is the node id that the fixture puts in the filter instance; a query about another node
    // fails even when the key exists.
    if (node != 7 || it == g_App->properties.end()) return suiteError_Fail;
    *out = strdup(it->second.c_str());
    return suiteError_NoError;
}
// The time is ignored, so a parameter has the same value throughout the transition.
prSuiteError GetSegmentParam(csSDK_int32 node, csSDK_int32 index, PrTime, PrParam* out) {
    // Recorded before the lookup, so that a failed request is seen too.
    g_App->paramsAsked.push_back(index);
    auto it = g_App->params.find(index);
    if (node != 7 || it == g_App->params.end()) return suiteError_Fail;
    *out = it->second;
    return suiteError_NoError;
}
// Writes only the pixel aspect and the ticks per frame. The bounds and the last argument stay as
// the caller left them.
prSuiteError GetSegmentsProperties(PrTimelineID timeline, prRect*, csSDK_int32* parNum, csSDK_int32* parDen,
                                   PrTime* frameTicks, csSDK_int32*) {
    // 3 is the timeline id given to the filter instance in SetUp.
    if (timeline != 3) return suiteError_Fail;
    *parNum = g_App->parNum;
    *parDen = g_App->parDen;
    *frameTicks = g_App->frameTicks;
    return suiteError_NoError;
}
PF_Err GetAppInfo(A_long selector, void* answer) {
    // The application id is copied as four raw bytes, so the answer needs room for just those.
    if (selector == kAppInfo_AppFourCC) {
        std::memcpy(answer, &g_App->applId, 4);
        return PF_Err_NONE;
    }
    // Any selector other than the application id gets this pair of 32-bit numbers, eight bytes in
    // all.
    const uint32_t version[2] = {13, 0};
    std::memcpy(answer, version, sizeof(version));
    return PF_Err_NONE;
}

// Builds a suite table in one expression, so that the tables below can be const globals. The fill
// function sets only the entries that the filter classes are meant to call.
template <class Suite, class Fill>
Suite Make(Fill fill) {
    Suite s;
    // Entries that are not filled in stay null, so calling a suite function that has no fake stops
    // at once instead of jumping to a random address. Clearing by memset is allowed because the
    // suites are plain C structs.
    std::memset(&s, 0, sizeof(s));
    fill(s);
    return s;
}

const PrSDKGPUDeviceSuite kDeviceSuite = Make<PrSDKGPUDeviceSuite>([](auto& s) {
    s.GetDeviceCount = GetDeviceCount;
    s.GetDeviceInfo = GetDeviceInfo;
    s.GetGPUPPixData = GetGPUPPixData;
});
const PrSDKPPixSuite kPPixSuite = Make<PrSDKPPixSuite>([](auto& s) {
    s.GetBounds = GetBounds;
    s.GetRowBytes = GetRowBytes;
    s.GetPixelFormat = GetPixelFormat;
});
const PrSDKMemoryManagerSuite kMemorySuite = Make<PrSDKMemoryManagerSuite>([](auto& s) { s.PrDisposePtr = DisposePtr; });
const PrSDKVideoSegmentSuite kSegmentSuite = Make<PrSDKVideoSegmentSuite>([](auto& s) {
    s.GetNodeProperty = GetNodeProperty;
    s.GetParam = GetSegmentParam;
    s.GetVideoSegmentsProperties = GetSegmentsProperties;
});
const MediaCoreAppInfoSuite2 kAppInfoSuite = {GetAppInfo};

// Succeeds only for a known name with exactly the expected version and not marked missing. On
// refusal it returns 1, leaves the output pointer alone and counts nothing.
SPErr Acquire(const char* name, A_long version, const void** suite) {
    // The map is rebuilt on each call, but it holds addresses of globals, so the suite pointer
    // remains valid after the map is gone.
    const std::map<std::string, std::pair<A_long, const void*>> suites = {
        {kPrSDKGPUDeviceSuite, {kPrSDKGPUDeviceSuiteVersion, &kDeviceSuite}},
        {kPrSDKPPixSuite, {kPrSDKPPixSuiteVersion, &kPPixSuite}},
        {kPrSDKMemoryManagerSuite, {kPrSDKMemoryManagerSuiteVersion, &kMemorySuite}},
        {kPrSDKVideoSegmentSuite, {kPrSDKVideoSegmentSuiteVersion, &kSegmentSuite}},
        {kMediaCoreAppInfoSuite, {kMediaCoreAppInfoSuiteVersion2, &kAppInfoSuite}}};
    auto it = suites.find(name);
    if (it == suites.end() || it->second.first != version || g_App->missing[name]) return 1;
    *suite = it->second.second;
    ++g_App->open[name];
    return 0;
}
// Does not check that the suite was open: a release too many drives the count below zero, which
// TearDown reports.
SPErr Release(const char* name, A_long) {
    --g_App->open[name];
    return 0;
}
// Only the first two functions are given; aggregate initialisation leaves the remaining ones null.
SPBasicSuite g_Basic = {Acquire, Release};
void* GetBasic() { return &g_Basic; }
PlugUtilFuncs g_Utils = {GetBasic};
// The way from a filter instance to the suites: piSuites leads to g_Utils, whose GetBasic returns
// g_Basic, whose Acquire looks up the tables above.
piSuites g_Suites = {1, nullptr, nullptr, nullptr, &g_Utils};

// A GPU host whose render hands its parameters and render record to a test.
class ProbeFilter : public GPUBaseFilterModule {
public:
    // Runs inside Render, while parameters can be read. It may be left empty, in which case the
    // render just succeeds.
    std::function<void(ProbeFilter&, const PrGPUFilterRenderParams*)> onRender;

protected:
    // Never looks at the frames, which lets tests pass handles that point to nothing.
    prSuiteError InternalRender(const PrGPUFilterRenderParams* params, const PPixHand*, size_t, PPixHand*) override {
        if (onRender) onRender(*this, params);
        return suiteError_NoError;
    }
};

// Connects the simulated application, an OpenCL device and the host bundle before each test. When
// an ASSERT stops SetUp halfway, the test body is skipped but TearDown still runs, hence its null
// checks.
class GPUFilter : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(EffectsLink.Load(TRString(TAVRUNE_BUNDLE_DIR "/Halcrest.bundle")));
        void* answer = nullptr;
        ASSERT_EQ(EffectsLink.GetManager()->QueryInterface(IID_HalcrestTestControl, &answer), S_OK);
        control = static_cast<IHalcrestTestControl*>(answer);
        // Counting starts at zero, so an expected count of 1 or 0 refers to this test's renders
        // alone.
        control->ResetTransitionCallCounts();
        // Puts the dissolve in its plain form; EveryKindOfParameterConverts turns a switch on
        // again for itself.
        control->SetTransitionSwitches(kTransitionDissolve, 0);
        g_App = &app;
        cl_platform_id platform = nullptr;
        cl_uint count = 0;
        ASSERT_EQ(clGetPlatformIDs(1, &platform, &count), CL_SUCCESS) << "no OpenCL platform (PoCL?)";
        // Accepts any type of device, because PoCL usually offers the CPU rather than a GPU.
        ASSERT_EQ(clGetDeviceIDs(platform, CL_DEVICE_TYPE_ALL, 1, &device, &count), CL_SUCCESS);
        cl_int err = CL_SUCCESS;
        clContext = clCreateContext(nullptr, 1, &device, nullptr, nullptr, &err);
        ASSERT_EQ(err, CL_SUCCESS);
        // Without property flags the queue runs in order, so a read in Pixel comes after the work
        // that a render has already put on this queue.
        queue = clCreateCommandQueue(clContext, device, 0, &err);
        ASSERT_EQ(err, CL_SUCCESS);
        app.device.outDeviceFramework = PrGPUDeviceFramework_OpenCL;
        app.device.outContextHandle = clContext;
        app.device.outCommandQueueHandle = queue;
        // The bundle's control object supplies the GL context that the application would own. A
        // test that sets this to null gets a host without an external context.
        app.device.outOffscreenOpenGLContextHandle = control->GetApplicationGLContext();
        instance.piSuites = &g_Suites;
        // These two ids have to match the 3 and 7 that the segment functions test for.
        instance.inTimelineID = 3;
        instance.inNodeID = 7;
        instance.inDeviceIndex = 0;
    }
    void TearDown() override {
        for (cl_mem b : buffers) clReleaseMemObject(b);
        if (queue) clReleaseCommandQueue(queue);
        if (clContext) clReleaseContext(clContext);
        // Filters are locals of the test body and are gone by now, so any suite still counted as
        // open was leaked.
        for (const auto& s : app.open) EXPECT_EQ(s.second, 0) << s.first;
        // The reference has to be given up before the library is freed: the object's code lives in
        // the bundle, and a call after unloading would crash.
        if (control) control->Release();
        EffectsLink.Free();
        g_App = nullptr;
    }
    // A device frame of BGRA floats with rows of `rowBytes`.
    FakePPix Frame(int width, int height, int rowBytes, const std::vector<float>& pixel) {
        // Padding at the end of each row starts as zeros. With rows of 72 bytes and height 3 the
        // buffer has 216 bytes, and pixel (2, 1) begins at 72 + 32 = 104.
        std::vector<uint8_t> bytes(static_cast<size_t>(rowBytes) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) std::memcpy(&bytes[y * rowBytes + x * 16], pixel.data(), 16);
        cl_int err = CL_SUCCESS;
        // CL_MEM_COPY_HOST_PTR copies the bytes during the call, so the local vector may go away
        // when Frame returns.
        cl_mem b = clCreateBuffer(clContext, CL_MEM_READ_WRITE | CL_MEM_COPY_HOST_PTR, bytes.size(), bytes.data(), &err);
        EXPECT_EQ(err, CL_SUCCESS);
        // The list takes over the reference, and TearDown releases it; the returned FakePPix only
        // points to it.
        buffers.push_back(b);
        FakePPix p;
        p.buffer = b;
        p.rowBytes = rowBytes;
        p.bounds = {0, 0, width, height};
        return p;
    }
    // Reads one pixel back, at the same offset that Frame uses. The read is blocking (CL_TRUE), so
    // the four floats are there when the call returns.
    std::vector<float> Pixel(const FakePPix& p, int x, int y) {
        std::vector<float> out(4);
        EXPECT_EQ(clEnqueueReadBuffer(queue, p.buffer, CL_TRUE, static_cast<size_t>(y) * p.rowBytes + x * 16, 16,
                                      out.data(), 0, nullptr, nullptr),
                  CL_SUCCESS);
        return out;
    }
    static PrParam Float64(double v) {
        PrParam p;
        std::memset(&p, 0, sizeof(p));
        p.mType = kPrParamType_Float64;
        p.mFloat64 = v;
        return p;
    }
    // Render parameters half way through a ten-second transition at 30 fps.
    PrGPUFilterRenderParams HalfWay() {
        // Besides returning the parameters this changes app: it sets the frame length and the
        // duration property. Call it before the render that should see them.
        app.frameTicks = kPrTicksPerSecond / 30;
        // The duration is stored as decimal text, because the application gives node properties as
        // text and the filter has to parse them.
        app.properties[kVideoSegmentProperty_Transition_TransitionDuration] = std::to_string(10 * kPrTicksPerSecond);
        PrGPUFilterRenderParams params;
        std::memset(&params, 0, sizeof(params));
        // 5 seconds of 10 gives a progress of 0.5.
        params.inClipTime = 5 * kPrTicksPerSecond;
        params.inRenderTicksPerFrame = kPrTicksPerSecond / 30;
        return params;
    }

    FakeApp app;
    IHalcrestTestControl* control = nullptr;
    cl_device_id device = nullptr;
    cl_context clContext = nullptr;
    cl_command_queue queue = nullptr;
    std::vector<cl_mem> buffers;
    PrGPUFilterInstance instance{};
};

// Rounds up to the next multiple of the step: 17 in steps of 16 becomes 32, while 16 stays 16. A
// step of 0 leaves the value as it is instead of dividing by zero.
TEST(GPUFilterHelpers, RoundUpToTheStep) {
    struct Case {
        uint64_t value, step, rounded;
    };
    const Case cases[] = {{0, 16, 0}, {1, 16, 16}, {16, 16, 16}, {17, 16, 32}, {100, 1, 100}, {5, 0, 5}};
    for (const Case& c : cases) EXPECT_EQ(GPUBaseFilterModule::RoundUp(c.value, c.step), c.rounded) << c.value;
}

// Each host lives in a block of its own, so that its destructor has run before the suite counts
// are looked at or the application is changed for the next case.
TEST_F(GPUFilter, InitialisationNeedsTheSuitesAndAnOpenCLDevice) {
    {
        GPUHost host;
        EXPECT_EQ(host.Initialize(nullptr), suiteError_InvalidParms);
        // An instance of zeros has no suites pointer, and it must be refused just like a null
        // instance.
        PrGPUFilterInstance bare{};
        EXPECT_EQ(host.Initialize(&bare), suiteError_InvalidParms);
        EXPECT_EQ(host.Initialize(&instance), suiteError_NoError);
        EXPECT_EQ(app.open[kPrSDKGPUDeviceSuite], 1);
        EXPECT_EQ(app.open[kPrSDKPPixSuite], 1);
        EXPECT_EQ(app.open[kMediaCoreAppInfoSuite], 0) << "released after reading the application";
        EXPECT_TRUE(host.IsUsingExternalContext());
        EXPECT_TRUE(host.IsTransition());
        EXPECT_STREQ(host.GetHostName().ConstData(), "Adobe Premiere Pro");
        EXPECT_EQ(host.Initialize(&instance), suiteError_NoError) << "again: the suites are taken afresh";
        // Still 1 and not 2: the second Initialize gave back the suite it held before taking it
        // again.
        EXPECT_EQ(app.open[kPrSDKGPUDeviceSuite], 1);
    }
    EXPECT_EQ(app.open[kPrSDKGPUDeviceSuite], 0) << "released with the object";

    app.device.outDeviceFramework = PrGPUDeviceFramework_CUDA;
    {
        GPUHost host;
        EXPECT_EQ(host.Initialize(&instance), suiteError_Fail);
        EXPECT_FALSE(host.IsUsingExternalContext());
    }
    app.device.outDeviceFramework = PrGPUDeviceFramework_OpenCL;
    // One missing suite makes the whole initialisation fail. TearDown then also shows that the
    // suites acquired before the failure were given back.
    app.missing[kPrSDKVideoSegmentSuite] = true;
    {
        GPUHost host;
        EXPECT_EQ(host.Initialize(&instance), suiteError_Fail);
    }
    app.missing.clear();
    app.applId = PF_ApplId_AfterEffects;
    app.device.outOffscreenOpenGLContextHandle = nullptr;
    {
        GPUHost host;
        EXPECT_EQ(host.Initialize(&instance), suiteError_NoError);
        EXPECT_STREQ(host.GetHostName().ConstData(), "Adobe After Effects");
        EXPECT_FALSE(host.IsUsingExternalContext()) << "no application context to use";
    }
}

TEST_F(GPUFilter, HostAnswersAsAnUncountedVideoHost) {
    GPUHost host;
    ASSERT_EQ(host.Initialize(&instance), suiteError_NoError);
    void* out = nullptr;
    EXPECT_EQ(host.QueryInterface(IID_VideoHostGL, &out), S_OK);
    // Compared after a cast to the interface, since the address of a base class within an object
    // can differ from that of the object.
    EXPECT_EQ(out, static_cast<IVideoHostGL2*>(&host));
    EXPECT_EQ(host.QueryInterface(IID_VideoHostGL2, &out), E_NOINTERFACE);
    // The answers are fixed numbers, not a count. The host's lifetime is that of the local
    // variable, and Release never deletes it.
    EXPECT_EQ(host.AddRef(), 1u);
    EXPECT_EQ(host.Release(), 0u);
    EXPECT_EQ(host.GetFrame(nullptr, nullptr), nullptr);
    EXPECT_FALSE(host.ReleaseFrame(nullptr, nullptr));
    EXPECT_FALSE(host.SetParam(0, nullptr, false));
    EXPECT_EQ(host.GetHostInfo().flags, 3);
    PrGPUFilterFrameDependency dependency;
    // A value other than zero, to show that GetFrameDependencies really writes the field.
    dependency.outNeedsFieldSeparation = 5;
    EXPECT_EQ(host.GetFrameDependencies(nullptr, nullptr, &dependency), suiteError_NoError);
    EXPECT_EQ(dependency.outNeedsFieldSeparation, 0);
    EXPECT_EQ(host.GetFrameDependencies(nullptr, nullptr, nullptr), suiteError_InvalidParms);
    EXPECT_EQ(host.Precompute(nullptr, 0, nullptr), suiteError_NotImplemented);
    EffectParam value{};
    EXPECT_FALSE(host.GetParam(0, &value, PT_Slider)) << "outside a render";
}

// The checks sit in the onRender callback because parameters can be read only while Render is
// running; the last check confirms that reading stops afterwards.
TEST_F(GPUFilter, ParametersAndRenderRecordDuringARender) {
    ProbeFilter filter;
    ASSERT_EQ(filter.Initialize(&instance), suiteError_NoError);
    app.params[2] = Float64(25.0);  // "Amount": after the input and the "Presets" popup
    PrGPUFilterRenderParams params = HalfWay();
    app.parNum = 10;  // the segment's pixel shape
    app.parDen = 11;
    bool ran = false;
    filter.onRender = [&](ProbeFilter& f, const PrGPUFilterRenderParams* p) {
        ran = true;
        EffectParam value;
        std::memset(&value, 0, sizeof(value));
        EXPECT_TRUE(f.GetParam(0, &value, PT_Slider));
        // The application gives a percentage and the effect gets a fraction: 25 / 100 = 0.25.
        EXPECT_FLOAT_EQ(value.value.f, 0.25f);
        // Effect parameter 0 was asked for as application index 2, and only once.
        EXPECT_EQ(app.paramsAsked, std::vector<csSDK_int32>{2});
        std::memset(&value, 0, sizeof(value));
        EXPECT_FALSE(f.GetParam(0, &value, PT_Point)) << "asked as another kind";
        // A request with the wrong type returns false but still fills in the parameter's real type
        // and its default.
        EXPECT_EQ(value.type, PT_Slider);
        EXPECT_FLOAT_EQ(value.value.f, 1.0f) << "the parameter's default";
        EXPECT_FALSE(f.GetParam(1, &value, PT_Slider)) << "the dissolve has one parameter";

        RenderInfo info;
        std::memset(&info, 0, sizeof(info));
        info.flags = 0x1F;
        f.GetEffectRenderInfo(p, info);
        EXPECT_EQ(info.field, 3);
        // The frame rate is one second divided by the ticks per frame.
        EXPECT_DOUBLE_EQ(info.fps, 30.0);
        EXPECT_DOUBLE_EQ(info.time, 5.0);
        EXPECT_DOUBLE_EQ(info.duration, 10.0);
        EXPECT_DOUBLE_EQ(info.progress, 0.5);
        EXPECT_NEAR(info.pixelAspect, 10.0 / 11.0, 1e-12);
        // Of the incoming 0x1F the low four bits are kept, bit 0x10 is cleared, and 0x20 and 0x40
        // are added, giving 0x6F.
        EXPECT_EQ(info.flags, uint32_t(0x0F | 0x20 | 0x40));
    };
    // A handle that is not null but points to nothing: Render wants a handle, and the probe never
    // follows it.
    PPixHand none = reinterpret_cast<PPixHand>(1);
    EXPECT_EQ(filter.Render(&params, &none, 1, &none), suiteError_NoError);
    EXPECT_TRUE(ran);
    // Just one property, the duration, was fetched for this render.
    EXPECT_EQ(app.disposed, 1) << "the property text goes back to the application";
    EffectParam after{};
    EXPECT_FALSE(filter.GetParam(0, &after, PT_Slider)) << "the render is over";
}

// Each kind of parameter as Premiere gives it, in the contract's form.
TEST_F(GPUFilter, EveryKindOfParameterConverts) {
    // Gives the dissolve a point, a list, a colour and a check besides its slider. It is set
    // before the filter initialises.
    control->SetTransitionSwitches(kTransitionDissolve, kSwitchEveryKind);
    ProbeFilter filter;
    ASSERT_EQ(filter.Initialize(&instance), suiteError_NoError);
    PrParam point;
    std::memset(&point, 0, sizeof(point));
    point.mType = kPrParamType_Point;
    point.mPoint = {1.5, 0.25};
    // Copies of the cleared point are a short way to start from zeros; each then gets its own type
    // and value.
    PrParam list = point, colour = point, check = point, off = point;
    // The check value "off" comes as an integer while "check" comes as a Bool, so both forms of a
    // check box are covered.
    list.mType = colour.mType = off.mType = kPrParamType_Int32;
    list.mInt32 = 1;
    colour.mInt32 = static_cast<csSDK_int32>(0x80112233u);  // A 0x80, R 0x11, G 0x22, B 0x33
    check.mType = kPrParamType_Bool;
    check.mBool = 1;
    off.mInt32 = 0;
    // The application's index is the effect's index plus two, so parameters 1 to 4 are found at 3
    // to 6.
    app.params = {{3, point}, {4, list}, {5, colour}, {6, check}};
    const PrGPUFilterRenderParams params = HalfWay();
    filter.onRender = [&](ProbeFilter& f, const PrGPUFilterRenderParams*) {
        EffectParam v;
        std::memset(&v, 0, sizeof(v));
        // A failing ASSERT here only leaves the callback; Render still completes and is checked
        // below.
        ASSERT_TRUE(f.GetParam(1, &v, PT_Point));
        EXPECT_FLOAT_EQ(v.value.pt[0], 1.0f) << "clamped";
        EXPECT_FLOAT_EQ(v.value.pt[1], 0.25f);
        ASSERT_TRUE(f.GetParam(2, &v, PT_List));
        EXPECT_EQ(v.value.i, 1);
        ASSERT_TRUE(f.GetParam(3, &v, PT_Color));
        // Alpha keeps its place while red and blue change places: 0x80112233 becomes 0x80332211,
        // with red in the lowest byte.
        EXPECT_EQ(v.value.color, 0x80332211u);
        ASSERT_TRUE(f.GetParam(4, &v, PT_Check));
        EXPECT_TRUE(v.value.b);
        app.params[6] = off;
        ASSERT_TRUE(f.GetParam(4, &v, PT_Check));
        EXPECT_FALSE(v.value.b);
        app.params.erase(6);
        EXPECT_FALSE(f.GetParam(4, &v, PT_Check)) << "the application had no value";
    };
    PPixHand none = reinterpret_cast<PPixHand>(1);
    EXPECT_EQ(filter.Render(&params, &none, 1, &none), suiteError_NoError);
}

TEST_F(GPUFilter, PropertiesReadAsNumbers) {
    ProbeFilter filter;
    ASSERT_EQ(filter.Initialize(&instance), suiteError_NoError);
    // Larger than 32 bits can hold, so a narrower conversion on the way would show.
    app.properties["A"] = "123456789012";
    app.properties["B"] = "not a number";
    long long value = -1;
    EXPECT_EQ(filter.GetProperty("A", value), suiteError_NoError);
    EXPECT_EQ(value, 123456789012LL);
    value = -1;
    EXPECT_EQ(filter.GetProperty("B", value), suiteError_NoError);
    // Text that is not a number counts as success but leaves the caller's value unchanged, so
    // callers need to set a default first.
    EXPECT_EQ(value, -1) << "nothing to read";
    EXPECT_EQ(filter.GetProperty("C", value), suiteError_Fail);
    // "A" and "B" each returned a text to dispose of, even though "B" could not be read; "C"
    // returned none.
    EXPECT_EQ(app.disposed, 2);
}

// Rows that are not a whole number of pixels go through mapped device
// memory both ways: the dissolve renders on the GL context between them.
TEST_F(GPUFilter, RenderTakesDeviceBuffersThroughTheEffect) {
    GPUHost host;
    ASSERT_EQ(host.Initialize(&instance), suiteError_NoError);
    ASSERT_TRUE(host.IsUsingExternalContext());
    app.params[2] = Float64(100.0);
    const PrGPUFilterRenderParams params = HalfWay();
    // 72 bytes a row is 4.5 pixels of 16 bytes, so a row length cannot be expressed in whole
    // pixels.
    const int rowBytes = 4 * 16 + 8;
    FakePPix a = Frame(4, 3, rowBytes, {0.2f, 0.4f, 0.6f, 1.0f});
    FakePPix b = Frame(4, 3, rowBytes, {0.8f, 0.0f, 0.2f, 1.0f});
    FakePPix out = Frame(4, 3, rowBytes, {0.0f, 0.0f, 0.0f, 0.0f});
    PPixHand inputs[2] = {HandOf(a), HandOf(b)};
    PPixHand output = HandOf(out);
    ASSERT_EQ(host.Render(&params, inputs, 2, &output), suiteError_NoError);
    EXPECT_EQ(control->GetTransitionCallCount(kTransitionDissolve, 1), 1) << "rendered on the GPU";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            const std::vector<float> p = Pixel(out, x, y);
            // Halfway at full amount each channel is the mean of the two inputs: (0.2 + 0.8) / 2 =
            // 0.5, (0.4 + 0.0) / 2 = 0.2 and (0.6 + 0.2) / 2 = 0.4. The output began as zeros, so
            // a pixel that was not rendered would fail.
            const float want[4] = {0.5f, 0.2f, 0.4f, 1.0f};
            for (int c = 0; c < 4; ++c) EXPECT_NEAR(p[c], want[c], 1e-5) << x << "," << y << " " << c;
        }
}

// PoCL offers no sharing with OpenGL (cl_khr_gl_sharing): rows of whole
// pixels cannot take the shared road here, and the render says so.
TEST_F(GPUFilter, SharedBuffersAreRefusedCleanlyWithoutGLSharing) {
    // One byte less than the array is offered, so the text always ends in a zero.
    char extensions[4096] = {};
    clGetDeviceInfo(device, CL_DEVICE_EXTENSIONS, sizeof(extensions) - 1, extensions, nullptr);
    ASSERT_EQ(std::string(extensions).find("cl_khr_gl_sharing"), std::string::npos)
        << "this device shares buffers with OpenGL: test the shared road instead";
    GPUHost host;
    ASSERT_EQ(host.Initialize(&instance), suiteError_NoError);
    app.params[2] = Float64(100.0);
    const PrGPUFilterRenderParams params = HalfWay();
    // 64 bytes is exactly four pixels, which is what sends these frames to the shared buffers.
    FakePPix a = Frame(4, 3, 64, {0.2f, 0.4f, 0.6f, 1.0f});
    FakePPix b = Frame(4, 3, 64, {0.8f, 0.0f, 0.2f, 1.0f});
    FakePPix out = Frame(4, 3, 64, {0.25f, 0.25f, 0.25f, 0.25f});
    PPixHand inputs[2] = {HandOf(a), HandOf(b)};
    PPixHand output = HandOf(out);
    EXPECT_EQ(host.Render(&params, inputs, 2, &output), suiteError_Fail);
    // Compared exactly and not within a tolerance, because a refused render must leave the output
    // bytes as they were.
    EXPECT_EQ(Pixel(out, 1, 1), (std::vector<float>{0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST_F(GPUFilter, RenderRefusesMissingFrames) {
    GPUHost host;
    ASSERT_EQ(host.Initialize(&instance), suiteError_NoError);
    const PrGPUFilterRenderParams params = HalfWay();
    FakePPix a = Frame(2, 2, 40, {0, 0, 0, 1});
    PPixHand one[1] = {HandOf(a)};
    PPixHand output = HandOf(a);
    PPixHand none = nullptr;
    EXPECT_EQ(host.Render(nullptr, one, 1, &output), suiteError_InvalidParms);
    EXPECT_EQ(host.Render(&params, one, 1, &output), suiteError_InvalidParms) << "a transition takes two";
    EXPECT_EQ(host.Render(&params, one, 2, &none), suiteError_InvalidParms);
    // The refusals come before the effect is called at all.
    EXPECT_EQ(control->GetTransitionCallCount(kTransitionDissolve, 1), 0);
}

TEST_F(GPUFilter, TexturesAreReadBackAndCountedButNotWritten) {
    GPUHost host;
    ASSERT_EQ(host.Initialize(&instance), suiteError_NoError);
    IGLContext* ctx = host.BeginOpenGL(nullptr, false);
    ASSERT_NE(ctx, nullptr);
    TextureParams t{};
    ASSERT_TRUE(host.CreateTexture(ctx, &t, "t", 2, 2, PF_BGRA32F, nullptr, 0, nullptr));
    // Succeeds although the folder does not exist, because the texture is read and counted but no
    // file is made.
    EXPECT_TRUE(host.WriteTextureToBMP(ctx, t, "/nonexistent/never.bmp"));
    EXPECT_EQ(host.GetWrittenTextureCount(), 1);
    // The texture is freed before EndOpenGL, while the context it belongs to is still in use.
    host.FreeTexture(t);
    host.EndOpenGL(ctx, nullptr, true);
}

}  // namespace
