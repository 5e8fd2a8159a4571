#include "gbk.h"

#include <iconv.h>

#include <cerrno>
#include <mutex>

namespace cvi::gbk {

std::size_t CutLength(std::string_view text, std::size_t maxBytes) {
    std::size_t position = 0;
    while (position < text.size()) {
        const std::size_t width = CharacterWidth(text, position);
        if (position + width > maxBytes) break;
        position += width;
    }
    return position;
}

std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t position = 0; position < text.size(); ++count) {
        position += CharacterWidth(text, position);
    }
    return count;
}

namespace {

// Marks what does not convert with '?' when `lenient`, else gives nothing.
std::optional<std::string> Convert(std::string_view input, const char* to, const char* from,
                                   bool lenient) {
    iconv_t converter = iconv_open(to, from);
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        if (lenient) return std::string(input);
        return std::nullopt;
    }
    std::string output;
    output.resize(input.size() * 2 + 16);
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    std::size_t written = 0;
    while (inLeft > 0) {
        char* out = output.data() + written;
        std::size_t outLeft = output.size() - written;
        std::size_t result = iconv(converter, &in, &inLeft, &out, &outLeft);
        written = output.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) {
            if (result > 0 && !lenient) {  // converted irreversibly
                iconv_close(converter);
                return std::nullopt;
            }
            break;
        }
        if (errno == E2BIG) {
            output.resize(output.size() * 2);
        } else if (!lenient) {
            iconv_close(converter);
            return std::nullopt;
        } else {
            // Invalid or incomplete sequence: mark it and go on with the next byte.
            if (output.size() - written < 1) output.resize(output.size() * 2);
            output[written++] = '?';
            ++in;
            --inLeft;
        }
    }
    iconv_close(converter);
    output.resize(written);
    return output;
}

}  // namespace

std::string ToUtf8(std::string_view gbk) { return *Convert(gbk, "UTF-8", "GBK", true); }
std::optional<std::string> FromUtf8(std::string_view utf8) {
    return Convert(utf8, "GBK", "UTF-8", false);
}

}  // namespace cvi::gbk
