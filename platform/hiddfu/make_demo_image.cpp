// Writes the demo firmware image for the simulated dongle: `size` bytes that are
// the same on every build, so the program's folder never changes without cause.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char* argv[]) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <output file> <size in bytes>\n", argv[0]);
        return 2;
    }
    const long size = std::strtol(argv[2], nullptr, 10);
    if (size <= 0) {
        std::fprintf(stderr, "make_demo_image: size must be positive\n");
        return 2;
    }
    std::vector<unsigned char> image(static_cast<std::size_t>(size));
    std::uint32_t state = 0x1A2B3C4Du;  // xorshift32, fixed seed
    for (unsigned char& byte : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state >> 24);
    }
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool written = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    if (std::fclose(file) != 0 || !written) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
