// Premiere Pro's GPU-filter interface as the GPU-filter classes use it: the
// filter instance and render records, device information, PPix handles and
// the suites the classes acquire. Slots the classes never call are
// placeholders that keep the called ones in place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "AdobeEffect.h"

typedef int32_t csSDK_int32;
typedef uint32_t csSDK_uint32;
typedef int64_t csSDK_int64;
typedef int32_t prSuiteError;
typedef int64_t PrTime;  // ticks
typedef char* PrMemoryPtr;
typedef struct PPix** PPixHand;
typedef csSDK_int32 PrTimelineID;
typedef csSDK_uint32 PrGPUPixelFormat;

enum : prSuiteError {
    suiteError_NoError = 0,
    suiteError_Fail = static_cast<prSuiteError>(0x80000000),
    suiteError_InvalidParms = static_cast<prSuiteError>(0x80000001),
    suiteError_NotImplemented = static_cast<prSuiteError>(0x80000004),
};

// Ticks in one second of Premiere Pro's time.
constexpr PrTime kPrTicksPerSecond = 254016000000LL;

// 32-bit float BGRA on the device; characters packed first-in-low-byte.
constexpr csSDK_uint32 PrPixelFormat_GPU_BGRA_4444_32f = 0x61616742u;  // 'Bgaa'
constexpr csSDK_uint32 PrPixelFormat_GPU_BGRA_4444_16f = 0x68616742u;  // 'Bgah'

enum PrGPUDeviceFramework : csSDK_uint32 {
    PrGPUDeviceFramework_CUDA = 0,
    PrGPUDeviceFramework_OpenCL = 1,
    PrGPUDeviceFramework_Metal = 2,
};

// Access to the application's suites.
struct PlugUtilFuncs {
    void* (*getSPBasicSuite)();  // SPBasicSuite*
};
struct piSuites {
    csSDK_int32 piInterfaceVer;
    void* memFuncs;
    void* windFuncs;
    void* ppixFuncs;
    PlugUtilFuncs* utilFuncs;
};
typedef piSuites* piSuitesPtr;

struct PrGPUFilterInstance {
    piSuitesPtr piSuites;
    csSDK_uint32 inTimelineID;
    csSDK_int32 inNodeID;
    csSDK_uint32 inDeviceIndex;
    void* ioPrivatePluginData;
    csSDK_int32 outIsRealtime;
};

struct PrGPUFilterRenderParams {
    PrTime inClipTime;
    PrTime inNextClipTime;
    PrTime inSequenceTime;
    csSDK_int32 inQuality;
    float inDownsampleFactorX;
    float inDownsampleFactorY;
    csSDK_uint32 inRenderWidth;
    csSDK_uint32 inRenderHeight;
    csSDK_uint32 inRenderParX;
    csSDK_uint32 inRenderParY;
    csSDK_int32 inRenderFieldType;
    PrTime inRenderTicksPerFrame;
    csSDK_int32 inRenderField;
};

struct PrGPUFilterFrameDependency {
    csSDK_int32 outDependencyType;
    csSDK_int32 outTrackID;
    PrTime outSequenceTime;
    csSDK_int32 outNeedsFieldSeparation;
};

struct PrGPUDeviceInfo {
    PrGPUDeviceFramework outDeviceFramework;
    void* outPlatformHandle;
    void* outDeviceHandle;
    void* outContextHandle;
    void* outCommandQueueHandle;
    void* outOffscreenOpenGLContextHandle;
    void* outOffscreenOpenGLDeviceHandle;
};

struct prRect {
    csSDK_int32 left, top, right, bottom;
};

struct prFPoint64 {
    double x, y;
};

enum PrParamType : csSDK_int32 {
    kPrParamType_Int8 = 1,
    kPrParamType_Int16,
    kPrParamType_Int32,
    kPrParamType_Int64,
    kPrParamType_Float32,
    kPrParamType_Float64,
    kPrParamType_Bool,
    kPrParamType_Point,
    kPrParamType_Guid,
    kPrParamType_PrMemoryPtr,
};

struct PrParam {
    PrParamType mType;
    union {
        int8_t mInt8;
        int16_t mInt16;
        csSDK_int32 mInt32;
        csSDK_int64 mInt64;
        float mFloat32;
        double mFloat64;
        uint8_t mBool;
        prFPoint64 mPoint;
        PrMemoryPtr mMemoryPtr;
    };
};

enum PrPPixBufferAccess : csSDK_int32 {
    PrPPixBufferAccess_ReadOnly = 0,
    PrPPixBufferAccess_WriteOnly = 1,
    PrPPixBufferAccess_ReadWrite = 2,
};

#define kPrSDKGPUDeviceSuite "MediaCore GPU Device Suite"
#define kPrSDKGPUDeviceSuiteVersion 2
struct PrSDKGPUDeviceSuite {
    prSuiteError (*GetDeviceCount)(csSDK_uint32* outDeviceCount);
    prSuiteError (*GetDeviceInfo)(csSDK_uint32 inSuiteVersion, csSDK_uint32 inDeviceIndex,
                                  PrGPUDeviceInfo* outDeviceInfo);
    PF_UnusedCallback AcquireExclusiveDeviceAccess;
    PF_UnusedCallback ReleaseExclusiveDeviceAccess;
    PF_UnusedCallback AllocateDeviceMemory;
    PF_UnusedCallback FreeDeviceMemory;
    PF_UnusedCallback PurgeDeviceMemory;
    PF_UnusedCallback AllocateHostMemory;
    PF_UnusedCallback FreeHostMemory;
    PF_UnusedCallback PurgeHostMemory;
    PF_UnusedCallback CreateGPUPPix;
    prSuiteError (*GetGPUPPixData)(PPixHand inPPixHand, void** outData);
};

#define kPrSDKPPixSuite "Premiere PPix Suite"
#define kPrSDKPPixSuiteVersion 1
struct PrSDKPPixSuite {
    PF_UnusedCallback Dispose;
    PF_UnusedCallback GetPixels;
    prSuiteError (*GetBounds)(PPixHand inPPixHand, prRect* outBoundingRect);
    prSuiteError (*GetRowBytes)(PPixHand inPPixHand, csSDK_int32* outRowBytes);
    PF_UnusedCallback GetPixelAspectRatio;
    prSuiteError (*GetPixelFormat)(PPixHand inPPixHand, csSDK_uint32* outPixelFormat);
};

#define kPrSDKMemoryManagerSuite "Premiere Memory Manager Suite"
#define kPrSDKMemoryManagerSuiteVersion 4
struct PrSDKMemoryManagerSuite {
    PF_UnusedCallback ReserveMemory;
    PF_UnusedCallback NewPtr;
    PF_UnusedCallback NewPtrClear;
    void (*PrDisposePtr)(PrMemoryPtr p);
};

#define kPrSDKVideoSegmentSuite "MediaCore Video Segment Suite"
#define kPrSDKVideoSegmentSuiteVersion 5
struct PrSDKVideoSegmentSuite {
    PF_UnusedCallback segments[17];  // segments, nodes and their iteration
    prSuiteError (*GetNodeProperty)(csSDK_int32 inNodeID, const char* inKey, PrMemoryPtr* outValue);
    PF_UnusedCallback GetParamCount;
    prSuiteError (*GetParam)(csSDK_int32 inNodeID, csSDK_int32 inIndex, PrTime inTime, PrParam* outParam);
    PF_UnusedCallback more[5];
    // Frame size, pixel aspect, frame duration in ticks and field order of a
    // timeline.
    prSuiteError (*GetVideoSegmentsProperties)(PrTimelineID inTimelineID, prRect* outBounds,
                                               csSDK_int32* outParNumerator, csSDK_int32* outParDenominator,
                                               PrTime* outFrameRate, csSDK_int32* outFieldType);
};

// Node properties the filter reads.
#define kVideoSegmentProperty_Transition_TransitionDuration "TransitionNode::TransitionDuration"
#define kVideoSegmentProperty_Effect_EffectDuration "EffectNode::EffectDuration"
