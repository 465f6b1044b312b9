// Fuzz entry: any bytes decoded from UTF-8 into a buffer of any size; what
// decodes encodes back to the same bytes. Any wide characters encoded into a
// buffer of any size.
#include "FuzzInput.h"
#include "Utf8.h"

#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    const size_t maxChars = in.Byte(), maxBytes = in.Byte();
    const char* text = reinterpret_cast<const char*>(in.Rest());
    const size_t n = in.Left();

    std::unique_ptr<wchar_t[]> wide(new wchar_t[maxChars + 1]);
    const long chars = Common::Utf8ToWide(text, n, wide.get(), maxChars);
    if (chars > long(maxChars)) __builtin_trap();
    if (chars > 0) {
        std::unique_ptr<char[]> again(new char[size_t(chars) * 4]);
        const long bytes = Common::WideToUtf8(wide.get(), size_t(chars), again.get(), size_t(chars) * 4);
        if (bytes <= 0 || size_t(bytes) > n || std::memcmp(again.get(), text, size_t(bytes)) != 0) __builtin_trap();
    }

    const size_t count = n / sizeof(wchar_t);
    std::unique_ptr<wchar_t[]> chosen(new wchar_t[count + 1]);
    if (count) std::memcpy(chosen.get(), text, count * sizeof(wchar_t));
    std::unique_ptr<char[]> out(new char[maxBytes + 1]);
    if (Common::WideToUtf8(chosen.get(), count, out.get(), maxBytes) > long(maxBytes)) __builtin_trap();
    return 0;
}
