// The engine's file operations: modes and actions, refusals, handles, faults and
// use from several threads.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cvi.h"
#include "files_backend.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder from mkdtemp and records the open handle count, so TearDown can
// check the test closed every handle it opened.
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so after the call the buffer holds the
        // created folder's name; the assertion stops the test if no folder could be made.
        std::string pattern = (fs::temp_directory_path() / "fwfiles-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // Clearing before anything runs stops a failure queued by an earlier test from hitting
        // this test's first open.
        cvi::files::ClearFailures();
        // The count is taken here rather than assumed to be zero, because the handle table is
        // shared by the whole process.
        handlesBefore_ = cvi::files::OpenHandleCount();
    }
    void TearDown() override {
        // Drops any failure the test queued but never used, so it cannot reach the next test.
        cvi::files::ClearFailures();
        EXPECT_EQ(cvi::files::OpenHandleCount(), handlesBefore_) << "a handle was left open";
        fs::remove_all(dir_);
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    void Put(const std::string& name, const std::string& bytes) const {
        // Writes the starting bytes directly, bypassing the engine; the temporary stream flushes
        // and closes at the end of the statement.
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }
    // Reads the whole file in binary, so the engine's output is compared byte for byte.
    std::string Get(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    fs::path dir_;
    std::size_t handlesBefore_ = 0;
};

struct ModeCase {
    const char* name;
    int mode, action, type;
    // -1 where the mode refuses the write.
    int writeResult;  // of writing "a\nb"
    const char* after;
};
// Lets gtest name a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const ModeCase& row, std::ostream* out) { *out << row.name; }

class FilesModes : public FilesTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(FilesModes, WriteOverExistingContents) {
    const ModeCase& row = GetParam();
    // Ten bytes make each action visible: truncate leaves only "a\nb", append puts it after "9",
    // and as-is overwrites the first three bytes and keeps "3456789".
    Put("f.txt", "0123456789");
    int handle = CVI_OpenFile(Path("f.txt").c_str(), row.mode, row.action, row.type);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(CVI_WriteFile(handle, "a\nb", 3), row.writeResult);
    EXPECT_EQ(CVI_CloseFile(handle), 0);
    EXPECT_EQ(Get("f.txt"), row.after);
}

// Text files get no line-end translation on this platform.
INSTANTIATE_TEST_SUITE_P(
    Table, FilesModes,
    ::testing::Values(
        ModeCase{"ReadWriteTruncate", VAL_READ_WRITE, VAL_TRUNCATE, VAL_ASCII, 3, "a\nb"},
        ModeCase{"ReadWriteAppend", VAL_READ_WRITE, VAL_APPEND, VAL_ASCII, 3, "0123456789a\nb"},
        ModeCase{"ReadWriteAsIs", VAL_READ_WRITE, VAL_OPEN_AS_IS, VAL_ASCII, 3, "a\nb3456789"},
        ModeCase{"WriteOnlyTruncate", VAL_WRITE_ONLY, VAL_TRUNCATE, VAL_BINARY, 3, "a\nb"},
        ModeCase{"WriteOnlyAppend", VAL_WRITE_ONLY, VAL_APPEND, VAL_BINARY, 3, "0123456789a\nb"},
        ModeCase{"WriteOnlyAsIs", VAL_WRITE_ONLY, VAL_OPEN_AS_IS, VAL_BINARY, 3, "a\nb3456789"},
        ModeCase{"ReadOnlyNeverWrites", VAL_READ_ONLY, VAL_TRUNCATE, VAL_ASCII, -1, "0123456789"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FilesTest, WritingModesCreateReadingDoesNot) {
    int handle = CVI_OpenFile(Path("new.txt").c_str(), VAL_READ_WRITE, VAL_OPEN_AS_IS, VAL_ASCII);
    ASSERT_NE(handle, -1);
    // A zero-length write returns 0; it is the open, not the write, that must have created the
    // file.
    EXPECT_EQ(CVI_WriteFile(handle, "", 0), 0);
    EXPECT_EQ(CVI_CloseFile(handle), 0);
    EXPECT_TRUE(fs::exists(dir_ / "new.txt"));

    // A read-only open of a missing file is refused, and the check after it shows the open did not
    // create the file.
    EXPECT_EQ(CVI_OpenFile(Path("none.txt").c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_ASCII), -1);
    EXPECT_FALSE(fs::exists(dir_ / "none.txt"));
}

TEST_F(FilesTest, RefusedOpensGiveMinusOne) {
    std::string file = Path("f.txt");
    std::string inMissingFolder = Path("missing/f.txt");
    std::string folder = Path("folder");
    fs::create_directory(folder);
    // Each case must be refused: a null or empty path, mode 3, action 3, type 2, a path inside a
    // folder that does not exist, and a folder opened as a file for reading or writing.
    struct Case {
        const char* path;
        int mode, action, type;
    } cases[] = {
        {nullptr, VAL_READ_WRITE, VAL_TRUNCATE, VAL_ASCII},
        {"", VAL_READ_WRITE, VAL_TRUNCATE, VAL_ASCII},
        {file.c_str(), 3, VAL_TRUNCATE, VAL_ASCII},
        {file.c_str(), VAL_READ_WRITE, 3, VAL_ASCII},
        {file.c_str(), VAL_READ_WRITE, VAL_TRUNCATE, 2},
        {inMissingFolder.c_str(), VAL_READ_WRITE, VAL_OPEN_AS_IS, VAL_ASCII},
        {folder.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_ASCII},
        {folder.c_str(), VAL_READ_WRITE, VAL_OPEN_AS_IS, VAL_ASCII},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path == nullptr ? "(null)" : c.path);
        EXPECT_EQ(CVI_OpenFile(c.path, c.mode, c.action, c.type), -1);
    }
    // None of the refused truncating opens of f.txt may have created it.
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(FilesTest, HandlesAreDistinctAndDieWithTheClose) {
    int first = CVI_OpenFile(Path("a").c_str(), VAL_WRITE_ONLY, VAL_TRUNCATE, VAL_BINARY);
    int second = CVI_OpenFile(Path("b").c_str(), VAL_WRITE_ONLY, VAL_TRUNCATE, VAL_BINARY);
    ASSERT_NE(first, -1);
    ASSERT_NE(second, -1);
    EXPECT_NE(first, second);
    EXPECT_EQ(cvi::files::OpenHandleCount(), handlesBefore_ + 2);
    EXPECT_EQ(CVI_WriteFile(first, "1", 1), 1);
    EXPECT_EQ(CVI_WriteFile(second, "22", 2), 2);
    EXPECT_EQ(CVI_CloseFile(first), 0);
    // Once closed, the handle is refused by both a second close and a write.
    EXPECT_EQ(CVI_CloseFile(first), -1);
    EXPECT_EQ(CVI_WriteFile(first, "x", 1), -1);
    EXPECT_EQ(CVI_CloseFile(second), 0);
    EXPECT_EQ(Get("a"), "1");
    EXPECT_EQ(Get("b"), "22");

    // 0, -1 and a number that was never issued are refused, as is a null buffer with a nonzero
    // length; the refused write leaves the handle open for its close.
    EXPECT_EQ(CVI_WriteFile(0, "x", 1), -1);
    EXPECT_EQ(CVI_WriteFile(-1, "x", 1), -1);
    EXPECT_EQ(CVI_CloseFile(123456), -1);
    int third = CVI_OpenFile(Path("c").c_str(), VAL_WRITE_ONLY, VAL_TRUNCATE, VAL_BINARY);
    ASSERT_NE(third, -1);
    EXPECT_EQ(CVI_WriteFile(third, nullptr, 1), -1);
    EXPECT_EQ(CVI_CloseFile(third), 0);
}

TEST_F(FilesTest, WriteToAFullDeviceFails) {
    // Linux's /dev/full accepts the open, but every write to it fails for lack of space, and the
    // engine must report that as -1.
    int handle = CVI_OpenFile("/dev/full", VAL_READ_WRITE, VAL_OPEN_AS_IS, VAL_ASCII);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(CVI_WriteFile(handle, "abc", 3), -1);
    EXPECT_EQ(CVI_CloseFile(handle), 0);
}

TEST_F(FilesTest, InjectedFailures) {
    std::string path = Path("f.txt");
    // FailNext makes only the next Open fail, and a failed open must not create the file.
    cvi::files::FailNext(cvi::files::Operation::Open);
    EXPECT_EQ(CVI_OpenFile(path.c_str(), VAL_READ_WRITE, VAL_TRUNCATE, VAL_ASCII), -1);
    EXPECT_FALSE(fs::exists(path));

    int handle = CVI_OpenFile(path.c_str(), VAL_READ_WRITE, VAL_TRUNCATE, VAL_ASCII);
    ASSERT_NE(handle, -1);
    // A count of 2 fails the next two writes and lets the third through, so only "xy" reaches the
    // file.
    cvi::files::FailNext(cvi::files::Operation::Write, 2);
    EXPECT_EQ(CVI_WriteFile(handle, "abc", 3), -1);
    EXPECT_EQ(CVI_WriteFile(handle, "abc", 3), -1);
    EXPECT_EQ(CVI_WriteFile(handle, "xy", 2), 2);

    // A failing close still releases the handle.
    cvi::files::FailNext(cvi::files::Operation::Close);
    EXPECT_EQ(CVI_CloseFile(handle), -1);
    EXPECT_EQ(cvi::files::OpenHandleCount(), handlesBefore_);
    EXPECT_EQ(CVI_CloseFile(handle), -1);
    EXPECT_EQ(Get("f.txt"), "xy");

    // ClearFailures drops the pending close failure, so the close below must succeed.
    cvi::files::FailNext(cvi::files::Operation::Close);
    cvi::files::ClearFailures();
    handle = CVI_OpenFile(path.c_str(), VAL_READ_ONLY, VAL_OPEN_AS_IS, VAL_ASCII);
    ASSERT_NE(handle, -1);
    EXPECT_EQ(CVI_CloseFile(handle), 0);
}

TEST_F(FilesTest, ThreadsShareTheHandleTable) {
    constexpr int kThreads = 6;
    constexpr int kLines = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread opens, writes and closes its own file, so any loss in the shared table shows
        // as a short file.
        threads.emplace_back([this, t] {
            std::string path = Path("t" + std::to_string(t));
            int handle = CVI_OpenFile(path.c_str(), VAL_WRITE_ONLY, VAL_TRUNCATE, VAL_ASCII);
            ASSERT_NE(handle, -1);
            for (int i = 0; i < kLines; ++i) EXPECT_EQ(CVI_WriteFile(handle, "line\n", 5), 5);
            EXPECT_EQ(CVI_CloseFile(handle), 0);
        });
    }
    // One handle written by one thread while another closes it: each write is whole or refused.
    int shared = CVI_OpenFile(Path("shared").c_str(), VAL_WRITE_ONLY, VAL_TRUNCATE, VAL_ASCII);
    ASSERT_NE(shared, -1);
    std::atomic<int> whole{0};
    std::thread writer([&] {
        for (int i = 0; i < 200; ++i) {
            int result = CVI_WriteFile(shared, "0123456789", 10);
            EXPECT_TRUE(result == 10 || result == -1);
            if (result == 10) ++whole;
        }
    });
    // This is the handle's only close, so it must succeed even while writes are in flight.
    std::thread closer([&] { EXPECT_EQ(CVI_CloseFile(shared), 0); });
    writer.join();
    closer.join();
    for (auto& thread : threads) thread.join();

    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(Get("t" + std::to_string(t)).size(), std::size_t{5 * kLines});
    }
    // The file holds exactly ten bytes per write that reported 10, so a write racing the close
    // never left part of its data.
    EXPECT_EQ(Get("shared").size(), static_cast<std::size_t>(10 * whole.load()));
}

}  // namespace
