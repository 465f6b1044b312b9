// Fuzz entry: any text decoded into a buffer of any capacity, and any bytes
// encoded with any line length, into the estimated size (which must fit
// exactly and decode back) and into any smaller capacity.
#include "Base64.h"
#include "FuzzInput.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const uint64_t capacity = in.Byte(), lineLength = in.Byte();
    const char* text = reinterpret_cast<const char*>(in.Rest());
    const uint64_t n = in.Left();

    // Exactly sized buffers, so a write past the capacity shows.
    std::unique_ptr<uint8_t[]> small(new uint8_t[capacity + 1]);
    uint64_t len = capacity;
    if (Base64DecodeData(text, n, small.get(), &len) ? len > capacity : len != 0) __builtin_trap();
    len = capacity;
    if (Base64EncodeData(text, n, reinterpret_cast<char*>(small.get()), &len, lineLength) ? len > capacity
                                                                                             : len != 0)
        __builtin_trap();

    const uint64_t encodedSize = Base64EstimateEncodedDataSize(n, lineLength);
    std::unique_ptr<char[]> encoded(new char[encodedSize + 1]);
    len = encodedSize;
    if (!Base64EncodeData(text, n, encoded.get(), &len, lineLength) || len != encodedSize) __builtin_trap();
    const uint64_t decodedSize = Base64EstimateDecodedDataSize(encodedSize);
    std::unique_ptr<uint8_t[]> decoded(new uint8_t[decodedSize + 1]);
    uint64_t back = decodedSize;
    if (!Base64DecodeData(encoded.get(), len, decoded.get(), &back) || back != n ||
        (n && std::memcmp(decoded.get(), text, n) != 0))
        __builtin_trap();
    return 0;
}
