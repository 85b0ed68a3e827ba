// The bit-sliced kernel on plain 64-bit words: 64 lanes at a time, on any x86-64. It is the
// portable twin of the vector kernels and the one the tests hold them all against.
#include <bit>
#include <cstdint>
#include <cstring>

#include "get_matches/index/scoring_kernels.hpp"

#define KINVIEW_SLICED_TARGET

namespace kinview {
namespace {

struct Lanes {
    using Vec = std::uint64_t;
    static constexpr std::size_t bytes = 8;
    static Vec load(const std::uint8_t* p) {
        Vec v;
        std::memcpy(&v, p, sizeof v);
        return v;
    }
    static Vec zero() { return 0; }
    static Vec all_if(bool set) { return set ? ~Vec{0} : 0; }
    static Vec both(Vec a, Vec b) { return a & b; }
    static Vec flip(Vec a, Vec b) { return a ^ b; }
    static Vec but_not(Vec a, Vec b) { return a & ~b; }
    static void full_add(Vec a, Vec b, Vec c, Vec& sum, Vec& carry) {
        const Vec half = a ^ b;
        sum = half ^ c;
        carry = (a & b) | (half & c);
    }
    static Vec majority(Vec a, Vec b, Vec c) { return (a & b) | ((a | b) & c); }
    static bool any(Vec v) { return v != 0; }
    static void store(std::uint64_t* words, Vec v) { words[0] = v; }
    static unsigned popcount(std::uint64_t word) {
        return static_cast<unsigned>(std::popcount(word));
    }
};

}  // namespace
}  // namespace kinview

#include "get_matches/index/scoring_sliced_kernel.hpp"

namespace kinview {

void score_sliced_portable(const IndexHashes& hashes, SlicedGroup& group) {
    score_sliced_group(hashes, group);
}

}  // namespace kinview
