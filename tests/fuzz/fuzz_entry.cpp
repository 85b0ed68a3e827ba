// The libFuzzer entry point of one target; KINVIEW_FUZZ_CHECK names its check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "fuzz/fuzz_checks.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        kinview::fuzz::KINVIEW_FUZZ_CHECK(
            std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const kinview::fuzz::PropertyViolation& violation) {
        // A crash is what makes libFuzzer keep the input and stop.
        std::fprintf(stderr, "property violated: %s\n", violation.what.c_str());
        std::abort();
    }
    return 0;
}
