// The result file of the index run.
//
// Contract: open_result_file opens for appending, creating a missing file with permission
// bits 0666 less the umask and never truncating; failure throws "Unable to open the result
// file" with the system error. write_to_result_file hands over every byte, resuming after a
// partial write and repeating an interrupted one; a failed write, or one that accepts no
// bytes ("failed to write whole buffer"), throws "Unable to write data to the file".
#pragma once

#include <string>
#include <string_view>

#include "get_matches/common/system_calls.hpp"

namespace kinview {

struct ResultFile {
    FileDescriptor descriptor;  // closed when the run ends, however it ends
};

void open_result_file(ResultFile& file, const std::string& path);

void write_to_result_file(ResultFile& file, std::string_view bytes);

// Nothing can be reported after the last write, so a failing close is not reported either.
void close_result_file(ResultFile& file);

}  // namespace kinview
