// What the stream opens: regular files only, and nothing else is even opened, so that a FIFO's
// writer is never woken by a reader that leaves again at once.
#include "get_matches/database/stream_reader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

#include "support/scratch_folder.hpp"

namespace kinview {
namespace {

TEST(StreamReader, OpensRegularFilesOnly) {
    const test_support::ScratchFolder folder;
    const std::string file = folder.file("database.json");
    test_support::write_file(file, "{}");
    StreamReader regular;
    EXPECT_TRUE(open_stream(regular, file));

    StreamReader folder_reader;
    EXPECT_FALSE(open_stream(folder_reader, folder.path.string()));

    // Opening a FIFO without a writer would wait for one: the stream must not open it at all.
    const std::string fifo = folder.file("fifo.json");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::future<bool> opened = std::async(std::launch::async, [&] {
        StreamReader reader;
        return open_stream(reader, fifo);
    });
    if (opened.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        // Releases the waiting open so that the test ends.
        const int writer = open(fifo.c_str(), O_WRONLY);
        ADD_FAILURE() << "the stream opened a FIFO and waited for its writer";
        opened.wait();
        close(writer);
    }
    EXPECT_FALSE(opened.get());
}

}  // namespace
}  // namespace kinview
