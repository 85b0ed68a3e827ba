/*
 * Turns a failed check into a thrown PropertyViolation that carries its message.
 */
#include <utility>

#include "fuzz/fuzz_checks.hpp"

namespace kinview::fuzz {

void violated(std::string what) {
    throw PropertyViolation{std::move(what)};
}

}  // namespace kinview::fuzz
