// Image primitives used by the CPU toolkits: regions are sizes in pixels,
// steps are bytes between rows, and every call reports an IppStatus
// (0 success, > 0 warning, < 0 error). No call starts a thread.
#pragma once

#include "ipp_types.h"
#include "ipp_core.h"
#include "ipp_copy.h"
#include "ipp_convert.h"
#include "ipp_filter.h"
#include "ipp_geometry.h"
