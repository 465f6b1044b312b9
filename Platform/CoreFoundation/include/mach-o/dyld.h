// The process's loaded images, in load order (index 0 is the main program).
// An image header is the address at which the image's ELF header is mapped;
// `dladdr(...).dli_fbase` gives the same address for code inside the image.
#pragma once

#include <cstdint>

struct mach_header;  // opaque: only compared, never read

uint32_t _dyld_image_count();
// Null when index is not below the count.
const struct mach_header* _dyld_get_image_header(uint32_t index);
// The image's file path; null when index is not below the count.
const char* _dyld_get_image_name(uint32_t index);
