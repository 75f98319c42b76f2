// Writes N stations, a "latitude longitude" line each, from a fixed
// pseudo-random sequence, so that every machine reads the same text: whole
// degrees and up to six decimals, latitudes over the globe and a little
// beyond the poles, longitudes over two turns either way.
//
//   station_list N
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

std::uint64_t state = 0x9E3779B97F4A7C15u;

std::uint64_t next() {  // xorshift64
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
}

// A decimal in [-limit, limit] with a random number of decimals.
void put_decimal(std::int64_t limit) {
    const int decimals = static_cast<int>(next() % 7);
    std::int64_t scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    const std::uint64_t span = static_cast<std::uint64_t>(2 * limit * scale + 1);
    const std::int64_t k = static_cast<std::int64_t>(next() % span) - limit * scale;
    const std::int64_t magnitude = k < 0 ? -k : k;
    std::printf("%s%" PRId64, k < 0 ? "-" : "", magnitude / scale);
    if (decimals > 0) std::printf(".%0*" PRId64, decimals, magnitude % scale);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: station_list N\n");
        return 2;
    }
    const unsigned long long count = std::strtoull(argv[1], nullptr, 10);
    for (unsigned long long i = 0; i < count; ++i) {
        put_decimal(i % 1000 == 999 ? 95 : 90);
        std::putchar(' ');
        put_decimal(360);
        std::putchar('\n');
    }
    return 0;
}
