// Fuzzes the Cfg.ini reader: any bytes parse without a crash or an out-of-bounds
// access, the program's lookups work on the result, and what the writer makes of
// it reads back to the same object.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "inifile.h"
#include "inifile_backend.h"

namespace {

struct Object {
    Object() : handle(Ini_New(0)) {
        if (handle == nullptr) std::abort();
    }
    ~Object() { Ini_Dispose(handle); }
    IniText handle;
};

// The program's reads, with its buffer sizes.
std::string Lookups(IniText ini) {
    std::string seen;
    int transType = 0;
    seen += std::to_string(Ini_GetInt(ini, "BASE", "Trans Type", &transType));
    seen += ":" + std::to_string(transType);
    char password[256];
    seen += std::to_string(
        Ini_GetRawStringIntoBuffer(ini, "BASE", "Admin Password", password, sizeof password - 1));
    seen += std::string(":") + password;
    for (const char* key : {"FreqCal File", "BtAdd File", "BtName File"}) {
        char file[64];
        seen += std::to_string(Ini_GetRawStringIntoBuffer(ini, "BASE", key, file, sizeof file));
        seen += std::string(":") + file;
    }
    return seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An exact-size heap copy, so that a read past the input is an overflow.
    std::unique_ptr<char[]> bytes(new char[size]);
    if (size != 0) std::memcpy(bytes.get(), data, size);

    Object first;
    if (inifile::ParseBytes(first.handle, bytes.get(), size) != 0) std::abort();
    const std::string seen = Lookups(first.handle);

    std::string written;
    if (inifile::WriteToString(first.handle, written) != 0) return 0;  // refused: not carried
    std::unique_ptr<char[]> copy(new char[written.size()]);
    if (!written.empty()) std::memcpy(copy.get(), written.data(), written.size());
    Object second;
    if (inifile::ParseBytes(second.handle, copy.get(), written.size()) != 0) std::abort();
    std::string again;
    if (inifile::WriteToString(second.handle, again) != 0 || again != written) std::abort();
    if (Lookups(second.handle) != seen) std::abort();
    return 0;
}
