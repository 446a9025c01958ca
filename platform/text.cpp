/*
 * Converts text with iconv and decides whether bytes are already UTF-8. DisplayText ties the two
 * together: text that passes IsValidUtf8 is copied unchanged, and the rest goes through
 * ConvertText, whose result is kept even when some bytes had to be skipped.
 */
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace plat {

namespace {
const char* IconvName(CodePage cp) {
    switch (cp) {
        case CodePage::Utf8: return "UTF-8";
        case CodePage::Cp932: return "CP932";
        case CodePage::Cp936: return "CP936";
        case CodePage::Utf16LE: return "UTF-16LE";
    }
    return "UTF-8";
}
}  // namespace

bool ConvertText(std::string_view input, CodePage from, CodePage to, std::string& output) {
    output.clear();
    iconv_t cd = iconv_open(IconvName(to), IconvName(from));
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    bool clean = true;
    std::vector<char> in(input.begin(), input.end());
    char* inPtr = in.data();
    size_t inLeft = in.size();
    // Output is gathered in pieces of at most 1024 bytes. When the buffer fills, iconv reports
    // E2BIG with inPtr already moved past what it converted, so the loop carries on from there.
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof(buffer);
        size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        output.append(buffer, outPtr - buffer);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG) continue;
            // Invalid or truncated sequence: skip one byte and go on.
            clean = false;
            ++inPtr;
            --inLeft;
        }
    }
    // A call without input writes any bytes needed to return the output to its initial shift
    // state.
    char* outPtr = buffer;
    size_t outLeft = sizeof(buffer);
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    output.append(buffer, outPtr - buffer);
    iconv_close(cd);
    return clean;
}

bool IsValidUtf8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t extra = 0;
        if (c < 0x80) extra = 0;
        else if ((c & 0xE0) == 0xC0 && c >= 0xC2) extra = 1;
        else if ((c & 0xF0) == 0xE0) extra = 2;
        else if ((c & 0xF8) == 0xF0 && c <= 0xF4) extra = 3;
        else return false;
        // The bytes E4 B8 alone give i = 0 and extra = 2, and 0 + 2 >= 2 rejects them before
        // text[2] is read.
        if (extra > 0 && i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

std::string DisplayText(std::string_view text) {
    if (IsValidUtf8(text)) return std::string(text);
    std::string out;
    ConvertText(text, CodePage::Cp936, CodePage::Utf8, out);
    return out;
}

}  // namespace plat
