// Reading a file that must be a regular file (or a link to one) of bounded size:
// the panel files and the configuration file. Anything else fails at once: a
// FIFO or a device is neither waited on nor read without end.
#pragma once

#include <cstddef>
#include <string>

namespace cvi {

enum class RegularFileRead {
    Read,            // `out` holds the whole file
    CannotOpen,      // missing, or no right to open it
    NotRegularFile,  // a FIFO, a device, a folder, ...
    TooLarge,        // over the bound, or grew past it while it was read
    ReadFailed,      // the system failed part-way
};

// Appends the file's bytes to `out`; at most `maxBytes` of them are taken.
RegularFileRead ReadRegularFile(const char* path, std::size_t maxBytes, std::string& out);

}  // namespace cvi
