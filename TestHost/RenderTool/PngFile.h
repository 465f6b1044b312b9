// PNG pictures in and out of host frames. Errors come back as one line of text.
#pragma once

#include "TestFrame.h"

#include <memory>
#include <string>

namespace RenderTool {

// Reads a PNG file into a new frame of the given format (row 0 on top).
std::unique_ptr<TestHost::TestFrame> ReadPng(const std::string& path, PixelFormat format, std::string& error);

// Writes the frame as an 8-bit RGBA PNG. The file appears complete or not at
// all: the picture goes to a temporary file in the same folder first.
bool WritePng(const std::string& path, const TestHost::TestFrame& frame, std::string& error);

}  // namespace RenderTool
