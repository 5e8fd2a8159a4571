// Time, paths and Fmt.
#include <gtest/gtest.h>

#include <cstring>

#include "clock.h"
#include "cvi.h"
#include "harness.h"

namespace {

// The harness puts a virtual clock in place, so both readings start from its fixed moment, and
// Delay moves that clock instead of sleeping.
TEST(Utility, DateAndTimeComeFromTheVirtualClockAndDelayMovesIt) {
    fwtest::Harness harness;
    int month, day, year, hours, minutes, seconds;
    GetSystemDate(&month, &day, &year);
    CVI_GetSystemTime(&hours, &minutes, &seconds);
    EXPECT_EQ(year, 2025);
    EXPECT_EQ(month, 5);
    EXPECT_EQ(day, 21);
    // Seconds since midnight check hours, minutes and seconds in one comparison: 9 h 30 min gives
    // 34200 s and nothing more.
    EXPECT_EQ(hours * 3600 + minutes * 60 + seconds, 9 * 3600 + 30 * 60);
    Delay(0.5);
    Delay(0.5);
    Delay(86400.0);  // a whole day: the date follows
    GetSystemDate(&month, &day, &year);
    CVI_GetSystemTime(&hours, &minutes, &seconds);
    EXPECT_EQ(day, 22);
    EXPECT_EQ(seconds, 1);
    // The monotonic count adds every delay: 0.5 + 0.5 + 86400 gives 86401 s, which is also why the
    // seconds of the time read 1.
    EXPECT_DOUBLE_EQ(harness.clock().MonotonicSeconds(), 86401.0);
}

TEST(Utility, ProjectDirIsTheProgramFolderAndTooSmallABufferGetsNothing) {
    fwtest::Harness harness;
    char dir[MAX_PATHNAME_LEN];
    ASSERT_EQ(GetProjectDir(dir), 0);
    EXPECT_EQ(std::string(dir), harness.projectDir());
    char tiny[4];
    // Four bytes cannot hold the folder's path, so the call fails with a negative result and
    // leaves an empty text rather than a cut one.
    EXPECT_LT(GetProjectDir(tiny), 0);
    EXPECT_STREQ(tiny, "");
}

TEST(Utility, SplitPathGivesFolderAndFileAndRefusesWhatDoesNotFit) {
    char drive[16], folder[512], file[512];
    ASSERT_EQ(SplitPath("/home/op/firmware/V1.6.5_20250510.bin", drive, folder, file), 0);
    EXPECT_STREQ(drive, "");
    EXPECT_STREQ(folder, "/home/op/firmware/");
    EXPECT_STREQ(file, "V1.6.5_20250510.bin");
    ASSERT_EQ(SplitPath("plain.bin", drive, folder, file), 0);
    EXPECT_STREQ(folder, "");
    EXPECT_STREQ(file, "plain.bin");
    char shortFile[4];
    // "long.bin" needs nine bytes with its zero, more than the four of shortFile, so the whole
    // split is refused and that buffer is emptied.
    EXPECT_LT(SplitPath("/a/long.bin", drive, folder, shortFile), 0);
    EXPECT_STREQ(shortFile, "");
}

TEST(Utility, FmtCopiesATextAndFormatsANumber) {
    char out[64];
    // The part after "%s<" is the format that fills out, and each success returns 1.
    EXPECT_EQ(Fmt(out, "%s<%s", "No port is open."), 1);
    EXPECT_STREQ(out, "No port is open.");
    EXPECT_EQ(Fmt(out, "%s<RS232 error number =%i", -1), 1);
    EXPECT_STREQ(out, "RS232 error number =-1");
    EXPECT_EQ(Fmt(out, "%s<RS232 error number =%i", -257), 1);
    EXPECT_STREQ(out, "RS232 error number =-257");
    char small[8];
    Fmt(small, "%s<%s", "0123456789");
    // Eight bytes keep seven characters and the zero.
    EXPECT_STREQ(small, "0123456");
    // A format without the "%s<" target part is refused.
    EXPECT_LT(Fmt(out, "no target", 1), 0);
}

}  // namespace
