// How an index run tells its caller how far it has come.
//
// Contract: when `after_group` is set, index_all_pictures calls it once after the lines of
// each index group have been written, with the pictures done so far and the pictures of the
// whole run (every entry of the database, or the entries of the shard's groups), so the last
// call has done == total. It is not
// called when no line is written. The core knows nothing of what the caller shows; an
// exception thrown by the callback stops the run like a failure of the run itself.
#pragma once

#include <cstdint>
#include <functional>

namespace kinview {

struct IndexProgress {
    std::function<void(std::uint64_t done, std::uint64_t total)> after_group;  // may be empty
};

}  // namespace kinview
