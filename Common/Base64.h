// Buffer-to-buffer Base64 (RFC 4648 alphabet, "=" padding). Encoded text is
// broken into lines ended by CR LF; decoding skips every character outside
// the alphabet. Both report overflow of the caller's buffer.
#pragma once

#include <cstdint>

// Exactly the number of characters Base64EncodeData writes for n bytes.
uint64_t Base64EstimateEncodedDataSize(uint64_t n, uint64_t lineLength);
uint64_t Base64EstimateDecodedDataSize(uint64_t n);
// *outLen: capacity on entry; characters written (0 on failure) on return.
// Line lengths below 4 mean 64.
bool Base64EncodeData(const void* data, uint64_t n, char* out, uint64_t* outLen, uint64_t lineLength);
// *outLen: capacity on entry; bytes written (0 on failure) on return. The
// whole capacity is first filled with '.'.
bool Base64DecodeData(const char* text, uint64_t n, void* out, uint64_t* outLen);
