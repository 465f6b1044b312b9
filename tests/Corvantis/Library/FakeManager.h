// A host-bundle manager for tests of the library: answers the frame
// processor with a marker and nothing else.
#pragma once

#include "NullHalcrest.h"

class FakeManager : public NullHalcrest {
public:
    IFrameProcessor* frameProcessor = reinterpret_cast<IFrameProcessor*>(0x1234);
    int frameProcessorCalls = 0;

    IFrameProcessor* GetFrameProcessor() override {
        ++frameProcessorCalls;
        return frameProcessor;
    }
};

// The library's exports, linked into the test.
extern "C" IEffectLibrary* GetEffectLibraryWithManager(IHalcrest* manager);
extern "C" IUnknown* GetCustomUIWithManager(IHalcrest* manager);
extern "C" bool CanUnloadDLLNow();
