// The stand-in's GL resource manager: one headless EGL context and the GL
// objects of the test host, behind the host bundle's manager interface.
#pragma once

#include <videofx.h>

class IResourceManagerGL;

// The process's manager (not reference counted).
IResourceManagerGL* GetHalcrestResourceManagerGL();

// Whether the manager hands out contexts (tests turn it off to meet a host
// without a usable GL context).
void SetHalcrestGLContextOffered(bool offered);

// The GL context the stand-in treats as the application's own (the shared
// headless context), or null without one.
CGLContextObj GetHalcrestApplicationGLContext();
