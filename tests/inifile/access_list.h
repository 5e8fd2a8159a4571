// Access lists of real files, written and read as the system keeps them in the
// attribute "system.posix_acl_access" (or "system.posix_acl_default" of a
// folder), so that tests need no acl tools.
#pragma once

#include <sys/xattr.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fwtest::acl {

inline constexpr char kAccess[] = "system.posix_acl_access";
inline constexpr char kDefault[] = "system.posix_acl_default";

enum Tag : std::uint16_t {
    kOwner = 0x01,       // user::
    kUser = 0x02,        // user:<id>:
    kGroup = 0x04,       // group::
    kNamedGroup = 0x08,  // group:<id>:
    kMask = 0x10,        // mask::
    kOther = 0x20,       // other::
};
enum Rights : std::uint16_t { kNone = 0, kW = 2, kR = 4, kRW = 6, kRWX = 7, kRX = 5 };

inline constexpr std::uint32_t kNoId = 0xFFFFFFFF;

struct Entry {
    Tag tag;
    std::uint16_t rights;
    std::uint32_t id = kNoId;  // users and named groups only
};

// Version 2, then per entry its tag and rights (16 bits each) and its id (32
// bits), little-endian. The entries go in the order the system takes them: by
// tag, then by id.
inline std::string Bytes(const std::vector<Entry>& entries) {
    std::string bytes;
    const auto put = [&](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i) bytes.push_back(static_cast<char>(value >> (8 * i)));
    };
    put(2, 4);
    for (const Entry& entry : entries) {
        put(entry.tag, 2);
        put(entry.rights, 2);
        put(entry.id, 4);
    }
    return bytes;
}

// Gives `path` the list; false when the system refused it.
inline bool Set(const std::string& path, const std::vector<Entry>& entries,
                const char* attribute = kAccess) {
    const std::string bytes = Bytes(entries);
    return ::setxattr(path.c_str(), attribute, bytes.data(), bytes.size(), 0) == 0;
}

// The list of `path` as the system gives it, or nullopt when it has none.
inline std::optional<std::string> Get(const std::string& path, const char* attribute = kAccess) {
    std::string bytes(1024, '\0');
    const ssize_t size = ::getxattr(path.c_str(), attribute, bytes.data(), bytes.size());
    if (size < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(size));
    return bytes;
}

}  // namespace fwtest::acl
