// The stand-in's frame processor: copies, channel reversal and reordering,
// premultiplication over four-channel 8-bit and float frames.
#pragma once

#include <videofx.h>

// The process's frame processor, with one more reference.
IFrameProcessor* GetHalcrestFrameProcessor();
