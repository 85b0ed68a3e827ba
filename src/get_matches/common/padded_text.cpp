#include "get_matches/common/padded_text.hpp"

#include <cstring>

#include "get_matches/common/padding.hpp"

namespace kinview {

char* PaddedText::make_room(std::size_t length) {
    if (bytes.size() < length + text_padding) {
        // Emptied first, so that growing copies nothing.
        bytes.clear();
        bytes.resize(length + text_padding);
    }
    return bytes.data();
}

void PaddedText::set_size(std::size_t length) {
    std::memset(bytes.data() + length, 0, text_padding);
    size = length;
}

void PaddedText::assign(std::string_view text) {
    char* const room = make_room(text.size());
    if (!text.empty()) std::memcpy(room, text.data(), text.size());
    set_size(text.size());
}

}  // namespace kinview
