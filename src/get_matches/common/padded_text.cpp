#include "get_matches/common/padded_text.hpp"

namespace kinview {

void PaddedText::grow(std::size_t length) {
    // Emptied first, so that growing copies nothing.
    bytes.clear();
    bytes.resize(length + text_padding);
}

}  // namespace kinview
