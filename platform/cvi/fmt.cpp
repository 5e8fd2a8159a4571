// Fmt for the forms the program uses: "%s<" then literal text with %s, %i or %d.
#include <cstdarg>
#include <cstdio>
#include <string>

#include "cvi.h"
#include "gbk.h"

// Writes into target the text after a required "%s<" prefix; the prefix itself takes no argument.
// Gives the number of %s, %i and %d arguments used, or -1.
int FmtSized(char* target, std::size_t size, const char* format, ...) {
    if (target == nullptr || size == 0 || format == nullptr) return -1;
    const std::string_view spec(format);
    if (spec.substr(0, 3) != "%s<") return -1;
    std::string out;
    int used = 0;
    va_list args;
    va_start(args, format);
    for (std::size_t i = 3; i < spec.size(); ++i) {
        // A '%' that ends the format is copied as a literal character.
        if (spec[i] != '%' || i + 1 >= spec.size()) {
            out.push_back(spec[i]);
            continue;
        }
        const char conversion = spec[++i];
        if (conversion == 's') {
            const char* text = va_arg(args, const char*);
            out += text == nullptr ? "" : text;
            ++used;
        } else if (conversion == 'i' || conversion == 'd') {
            out += std::to_string(va_arg(args, int));
            ++used;
        } else if (conversion == '%') {
            out.push_back('%');
        } else {
            // On an unknown conversion, target is left empty.
            va_end(args);
            target[0] = '\0';
            return -1;
        }
    }
    va_end(args);
    // Truncates to size - 1 bytes without splitting a double-byte GBK character. For example, with
    // size 4 and "ab" followed by one two-byte character, only "ab" is kept, since 2 + 2 > 3.
    const std::size_t length = cvi::gbk::CutLength(out, size - 1);
    out.copy(target, length);
    target[length] = '\0';
    return used;
}
