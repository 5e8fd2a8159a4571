#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace cvi {

namespace {

RegularFileRead Check(const struct stat& status, std::size_t maxBytes) {
    if (!S_ISREG(status.st_mode)) return RegularFileRead::NotRegularFile;
    if (static_cast<unsigned long long>(status.st_size) > maxBytes) {
        return RegularFileRead::TooLarge;
    }
    return RegularFileRead::Read;
}

}  // namespace

RegularFileRead ReadRegularFile(const char* path, std::size_t maxBytes, std::string& out) {
    struct stat status {};
    if (path == nullptr || ::stat(path, &status) != 0) return RegularFileRead::CannotOpen;
    if (RegularFileRead checked = Check(status, maxBytes); checked != RegularFileRead::Read) {
        return checked;
    }
    // Without O_NONBLOCK a FIFO put in the file's place since the look would block the open.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return RegularFileRead::CannotOpen;
    // The path may have changed between the two looks: the opened file decides.
    RegularFileRead result =
        ::fstat(fd, &status) != 0 ? RegularFileRead::ReadFailed : Check(status, maxBytes);
    const std::size_t start = out.size();
    if (result == RegularFileRead::Read)
        out.reserve(start + static_cast<std::size_t>(status.st_size));
    char chunk[65536];
    while (result == RegularFileRead::Read) {
        // One byte past the bound tells a file that grew while it was read.
        const std::size_t room = maxBytes + 1 - (out.size() - start);
        const ssize_t count = ::read(fd, chunk, room < sizeof chunk ? room : sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) result = RegularFileRead::ReadFailed;
        if (count <= 0) break;
        out.append(chunk, static_cast<std::size_t>(count));
        if (out.size() - start > maxBytes) result = RegularFileRead::TooLarge;
    }
    ::close(fd);
    if (result != RegularFileRead::Read) out.resize(start);
    return result;
}

}  // namespace cvi
