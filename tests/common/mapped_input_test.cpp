#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "common/file_error.h"
#include "common/mapped_input.h"
#include "tests/support/temp_dir.h"

namespace ovw {
namespace {

constexpr std::size_t kUnit = 31;

std::vector<std::uint8_t> Pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    // Not a multiple of the unit or of a page, so a window in the wrong place
    // shows in the content.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251 + 1);
    return bytes;
}

void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes, std::ios::openmode mode = {}) {
    std::ofstream(path, std::ios::binary | mode)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Every window to the end: all but the last a whole number of units.
std::vector<std::uint8_t> ReadAll(MappedInput& in, std::vector<std::uint8_t> got = {}) {
    for (;;) {
        auto window = in.next();
        if (window.empty()) return got;
        got.insert(got.end(), window.begin(), window.end());
        if (window.size() % kUnit != 0) {
            EXPECT_TRUE(in.next().empty()) << "a window after a partial one";
            return got;
        }
    }
}

TEST(MappedInputTest, RegularFilesComeWholeInWindowsOfWholeUnits) {
    test::TempDir dir;
    // Empty, below one unit, whole units, and sizes over several windows of
    // a few MiB, with and without a partial tail.
    for (std::size_t size : {0u, 30u, 62u, 5000000u, 9000007u, 31u * 400000u}) {
        auto bytes = Pattern(size);
        WriteBytes(dir.file("f"), bytes);
        MappedInput in(dir.file("f"), kUnit);
        EXPECT_TRUE(in.mapped());
        EXPECT_EQ(ReadAll(in), bytes) << size;
        EXPECT_TRUE(in.next().empty());
    }
}

TEST(MappedInputTest, APipeIsReadInFullBlocks) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    auto bytes = Pattern(1000003);
    // The writer hands over uneven pieces; only the end may leave a block short.
    std::thread writer([&] {
        for (std::size_t at = 0; at < bytes.size();) {
            std::size_t n = std::min<std::size_t>(977, bytes.size() - at);
            ssize_t put = ::write(fds[1], bytes.data() + at, n);
            if (put <= 0) break;
            at += static_cast<std::size_t>(put);
        }
        ::close(fds[1]);
    });
    std::vector<std::uint8_t> got;
    {
        MappedInput in("/dev/fd/" + std::to_string(fds[0]), kUnit);
        EXPECT_FALSE(in.mapped());
        got = ReadAll(in);
    }
    writer.join();
    ::close(fds[0]);
    EXPECT_EQ(got, bytes);
}

TEST(MappedInputTest, AFifoWithoutAWriterEndsAtOnceInsteadOfWaiting) {
    test::TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("fifo").c_str(), 0600), 0);
    MappedInput in(dir.file("fifo"), kUnit);
    EXPECT_FALSE(in.mapped());
    EXPECT_TRUE(in.next().empty());
}

TEST(MappedInputTest, AFileThatGrowsIsReadOnInBlocks) {
    test::TempDir dir;
    auto first = Pattern(31u * 300000u);
    WriteBytes(dir.file("f"), first);
    MappedInput in(dir.file("f"), kUnit);
    auto window = in.next();
    ASSERT_FALSE(window.empty());
    std::vector<std::uint8_t> got(window.begin(), window.end());
    std::vector<std::uint8_t> more(100, 0xEE);
    WriteBytes(dir.file("f"), more, std::ios::app);
    got = ReadAll(in, got);
    EXPECT_FALSE(in.mapped());
    first.insert(first.end(), more.begin(), more.end());
    EXPECT_EQ(got, first);
}

TEST(MappedInputTest, AFileCutShortUnderAWindowIsAFileErrorNotACrash) {
    test::TempDir dir;
    WriteBytes(dir.file("f"), Pattern(31u * 300000u));
    MappedInput in(dir.file("f"), kUnit);
    auto window = in.next();
    ASSERT_GT(window.size(), 10000u);
    // Another program truncates the file while the window is mapped; the
    // pages past the new end would raise SIGBUS when read.
    ASSERT_EQ(::truncate(dir.file("f").c_str(), 1000), 0);
    auto expected = Pattern(1000);
    expected.resize(window.size(), 0);
    std::vector<std::uint8_t> seen(window.begin(), window.end());
    EXPECT_EQ(seen, expected);
    EXPECT_THROW(in.next(), FileError);
}

TEST(MappedInputTest, AMissingFileIsAFileError) {
    test::TempDir dir;
    try {
        MappedInput in(dir.file("none"), kUnit);
        FAIL() << "opened a missing file";
    } catch (const FileError& e) {
        EXPECT_EQ(e.operation(), "cannot open");
        EXPECT_EQ(e.path(), dir.file("none"));
    }
}

}  // namespace
}  // namespace ovw
