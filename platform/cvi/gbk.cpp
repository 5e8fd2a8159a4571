#include "gbk.h"

#include <iconv.h>

#include <cerrno>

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

// One converter per thread and direction, opened once: the view converts every
// log line, and an edited entry character by character.
class Converter {
public:
    Converter(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~Converter() {
        if (Open()) iconv_close(handle_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool Open() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    // In its initial state, for a new text.
    iconv_t Fresh() {
        iconv(handle_, nullptr, nullptr, nullptr, nullptr);
        return handle_;
    }

private:
    iconv_t handle_;
};

Converter& Decoder() {
    thread_local Converter converter("UTF-8", "GBK");
    return converter;
}

Converter& Encoder() {
    thread_local Converter converter("GBK", "UTF-8");
    return converter;
}

// Writes a code point below U+10000 as UTF-8; gives the bytes written.
std::size_t PutUtf8(char* out, char32_t codePoint) {
    if (codePoint < 0x80) {
        out[0] = static_cast<char>(codePoint);
        return 1;
    }
    if (codePoint < 0x800) {
        out[0] = static_cast<char>(0xC0 | (codePoint >> 6));
        out[1] = static_cast<char>(0x80 | (codePoint & 0x3F));
        return 2;
    }
    out[0] = static_cast<char>(0xE0 | (codePoint >> 12));
    out[1] = static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (codePoint & 0x3F));
    return 3;
}

// The byte whose kept code point starts `utf8` at `at`, if one does. In UTF-8
// U+F780-U+F7FF is EF 9E 80 to EF 9F BF; EF starts a character in UTF-8 only.
std::optional<unsigned char> KeptByteAt(std::string_view utf8, std::size_t at) {
    if (at + 3 > utf8.size() || static_cast<unsigned char>(utf8[at]) != 0xEF) return std::nullopt;
    const auto second = static_cast<unsigned char>(utf8[at + 1]);
    const auto third = static_cast<unsigned char>(utf8[at + 2]);
    if ((second != 0x9E && second != 0x9F) || (third & 0xC0) != 0x80) return std::nullopt;
    return static_cast<unsigned char>(0x80 | ((second & 0x01) << 6) | (third & 0x3F));
}

// Appends `utf8` in GBK; false when it is no UTF-8 or holds a character GBK
// cannot hold.
bool AppendGbk(std::string& output, std::string_view utf8) {
    if (utf8.empty()) return true;
    Converter& encoder = Encoder();
    if (!encoder.Open()) return false;
    iconv_t handle = encoder.Fresh();
    char* in = const_cast<char*>(utf8.data());
    std::size_t inLeft = utf8.size();
    std::size_t written = output.size();
    output.resize(written + utf8.size() + 16);  // a GBK character is no longer than in UTF-8
    for (;;) {
        char* out = output.data() + written;
        std::size_t outLeft = output.size() - written;
        const std::size_t result = iconv(handle, &in, &inLeft, &out, &outLeft);
        written = output.size() - outLeft;
        if (result != static_cast<std::size_t>(-1)) {
            if (result > 0) return false;  // converted irreversibly
            break;
        }
        if (errno != E2BIG) return false;
        output.resize(output.size() * 2);
    }
    output.resize(written);
    return true;
}

std::optional<std::string> Encode(std::string_view utf8, bool keepBytes) {
    std::string output;
    std::size_t runStart = 0;
    for (std::size_t at = 0; at < utf8.size();) {
        const std::optional<unsigned char> byte = KeptByteAt(utf8, at);
        if (!byte) {
            ++at;
            continue;
        }
        if (!keepBytes || !AppendGbk(output, utf8.substr(runStart, at - runStart))) {
            return std::nullopt;
        }
        output.push_back(static_cast<char>(*byte));
        at += 3;
        runStart = at;
    }
    if (!AppendGbk(output, utf8.substr(runStart))) return std::nullopt;
    return output;
}

}  // namespace

std::string ToUtf8(std::string_view gbk) {
    std::string output(gbk.size() * 2 + 16, '\0');
    std::size_t written = 0;
    Converter& decoder = Decoder();
    const iconv_t handle = decoder.Open() ? decoder.Fresh() : nullptr;
    char* in = const_cast<char*>(gbk.data());
    std::size_t inLeft = gbk.size();
    while (inLeft > 0) {
        if (handle != nullptr) {
            char* out = output.data() + written;
            std::size_t outLeft = output.size() - written;
            const std::size_t result = iconv(handle, &in, &inLeft, &out, &outLeft);
            written = output.size() - outLeft;
            if (result != static_cast<std::size_t>(-1)) break;
            if (errno == E2BIG) {
                output.resize(output.size() * 2);
                continue;
            }
        }
        // No character starts at this byte (an ASCII byte always is one).
        const auto byte = static_cast<unsigned char>(*in);
        if (output.size() - written < 3) output.resize(output.size() * 2);
        written += PutUtf8(output.data() + written, byte < 0x80 ? byte : kKeptByteBase + byte);
        ++in;
        --inLeft;
    }
    output.resize(written);
    return output;
}

std::optional<std::string> FromUtf8(std::string_view utf8) { return Encode(utf8, false); }

std::optional<std::string> FromUtf8KeepingBytes(std::string_view utf8) {
    return Encode(utf8, true);
}

std::optional<std::string> FromUtf8AsShown(std::string_view utf8) {
    std::optional<std::string> gbk = Encode(utf8, true);
    if (gbk && ToUtf8(*gbk) != utf8) return std::nullopt;
    return gbk;
}

}  // namespace cvi::gbk
