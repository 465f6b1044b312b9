/*
 * Defines the process-wide lock and the cached value, which starts undecided.
 */
#include "GlobalRenderLock.h"

CCritSect GlobalRenderLock::m_FieldLock;
std::atomic<int32_t> GlobalRenderLock::m_RenderType{GlobalRenderLock::RenderTypeUndecided};
