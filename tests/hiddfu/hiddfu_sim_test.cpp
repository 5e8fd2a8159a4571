// The simulated dongle behind HidDfu.h, driven through the library's calls on
// the virtual clock.
#include "hiddfu_backend.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "HidDfu.h"
#include "clock.h"

namespace {

namespace fs = std::filesystem;
using hiddfu::sim::Fault;
using hiddfu::sim::FaultChoice;

// Each test drives the library against the simulation on its own virtual clock, with a fresh
// temporary folder for image files.
class SimulatedDongle : public ::testing::Test {
protected:
    void SetUp() override {
        // With the virtual clock in place, progress and timing follow clock_->Advance instead of
        // wall time; Reset leaves no fault or recorded call from an earlier test.
        cvi::SetClock(clock_);
        hiddfu::sim::Reset();
        std::string pattern = (fs::temp_directory_path() / "hiddfu-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, so pattern names the created folder
        // once it returns.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        hiddfu::sim::Reset();
        // A real clock goes back in so later tests in the same process do not read this fixture's
        // virtual one; the folder is removed with errors ignored.
        cvi::SetClock(cvi::MakeRealClock());
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string WriteImage(const std::string& name, std::size_t bytes) {
        const std::string path = dir_ + "/" + name;
        // The temporary stream closes at the end of the statement, so the file is complete before
        // its path is returned; only its size and name matter to the tests.
        std::ofstream(path, std::ios::binary) << std::string(bytes, '\x5A');
        return path;
    }
    // The vendor, product, usage and usage page the simulated dongle answers to; no count of found
    // devices is asked for.
    static int32_t ConnectDongle() { return hidDfuConnect(0x0A12, 0x4007, 1, 0xFF00, nullptr); }

    std::shared_ptr<cvi::VirtualClock> clock_ = std::make_shared<cvi::VirtualClock>();
    std::string dir_;
};

TEST(SimulatedDongleSetting, ParsesEveryFaultAndRefusesTheRest) {
    // Settings are matched exactly: lower case, no blanks, and a percent from 0 to 100 written
    // without a sign or leading zeros, so "fail-at:0100" and "stall-at:-1" are refused.
    const struct {
        const char* setting;
        bool valid;
        Fault fault;
        int percent;
    } kCases[] = {
        {"none", true, Fault::None, 0},
        {"no-device", true, Fault::NoDevice, 0},
        {"disconnect-fails", true, Fault::DisconnectFails, 0},
        {"connect-fails", true, Fault::ConnectFails, 0},
        {"start-refused", true, Fault::StartRefused, 0},
        {"not-under-way", true, Fault::NotUnderWay, 0},
        {"stall-at:40", true, Fault::StallAt, 40},
        {"fail-at:100", true, Fault::FailAt, 100},
        {"fail-at:0", true, Fault::FailAt, 0},
        {"version-read-fails", true, Fault::VersionReadFails, 0},
        {"closing-disconnect-fails", true, Fault::ClosingDisconnectFails, 0},
        {"", false, Fault::None, 0},
        {"stall-at", false, Fault::None, 0},
        {"stall-at:", false, Fault::None, 0},
        {"stall-at:101", false, Fault::None, 0},
        {"stall-at:-1", false, Fault::None, 0},
        {"fail-at:4x", false, Fault::None, 0},
        {"fail-at:0100", false, Fault::None, 0},
        {"No-Device", false, Fault::None, 0},
        {"no-device ", false, Fault::None, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.setting);
        // Seeded with StartRefused and percent 7, which no case parses to, so a refused setting
        // that still wrote into the choice is caught.
        FaultChoice choice{Fault::StartRefused, 7};
        EXPECT_EQ(hiddfu::sim::ParseFault(c.setting, choice), c.valid);
        if (c.valid) {
            EXPECT_EQ(choice.fault, c.fault);
            EXPECT_EQ(choice.percent, c.percent);
        } else {
            EXPECT_EQ(choice.fault, Fault::StartRefused) << "left unchanged";
        }
    }
}

TEST_F(SimulatedDongle, UpgradesAtTheHidRateHoldsAt95WhileRebootingAndTakesTheNamedVersion) {
    // 30000 bytes per second and 8 s of reboot: the 60000-byte image transfers in 2 s, and the
    // upgrade ends at 2 + 8 = 10 s.
    hiddfu::sim::SetTiming({30000.0, 8.0});
    const std::string image = WriteImage("V2.10.7_20250601.bin", 60000);  // 2 s of transfer
    int32_t found = -1;
    ASSERT_EQ(hidDfuConnect(0x0A12, 0x4007, 1, 0xFF00, &found), HIDDFU_OK);
    EXPECT_EQ(found, 1);
    ASSERT_EQ(hidDfuUpgradeBin(image.c_str()), HIDDFU_OK);

    // The points sit at and just before each edge. Transfer maps onto 0 to 95 with truncation, so
    // 1.0 s of 2 gives 47 (47.5 cut) and 1.99 s gives 94. Then 95 holds through the reboot, and
    // 100 with OK comes at 10 s and stays.
    const struct {
        double at;  // seconds since the start
        int progress;
        int result;
    } kTimeline[] = {
        {0.0, 0, HIDDFU_UPGRADE_IN_PROGRESS},
        {1.0, 47, HIDDFU_UPGRADE_IN_PROGRESS},
        {1.99, 94, HIDDFU_UPGRADE_IN_PROGRESS},
        {2.0, 95, HIDDFU_UPGRADE_IN_PROGRESS},
        {9.99, 95, HIDDFU_UPGRADE_IN_PROGRESS},
        {10.0, 100, HIDDFU_OK},
        {60.0, 100, HIDDFU_OK},
    };
    const double start = clock_->MonotonicSeconds();
    for (const auto& point : kTimeline) {
        SCOPED_TRACE(point.at);
        // Advances by the gap to the next point, so each point is a time since start, whatever the
        // clock read before.
        clock_->Advance(start + point.at - clock_->MonotonicSeconds());
        // Only the low byte is compared as the percent.
        EXPECT_EQ(hidDfuGetProgress() & 0xFF, point.progress);
        EXPECT_EQ(hidDfuGetResult(), point.result);
    }
    EXPECT_STREQ(hidDfuGetLastError(), "");

    char version[64] = {};
    uint16_t length = sizeof version;
    // length goes in as the buffer size and comes back as the text's length without its zero, 6
    // for "2.10.7".
    ASSERT_EQ(hidDfuGetFirmwareVersions(version, &length, 0), HIDDFU_OK);
    EXPECT_STREQ(version, "2.10.7");
    EXPECT_EQ(length, 6);
    EXPECT_EQ(hidDfuDisconnect(), HIDDFU_OK);
    EXPECT_FALSE(hiddfu::sim::Connected());
    // After the upgrade the simulation runs the version named in the image file: "V2.10.7_..."
    // gives "2.10.7".
    EXPECT_EQ(hiddfu::sim::FirmwareVersion(), "2.10.7");
}

// A version text of any form: the dongle writes the text and its zero, nothing
// more, and the record keeps the buffer as the caller handed it over.
TEST_F(SimulatedDongle, AVersionOfItsOwnFormIsWrittenWithItsZeroAndNothingMore) {
    ASSERT_EQ(ConnectDongle(), HIDDFU_OK);
    // A short version, an empty one and a longer one, all fitting the eight bytes together with
    // their zero.
    for (const std::string version : {"2.1", "", "1.6.5"}) {
        SCOPED_TRACE(version);
        hiddfu::sim::SetFirmwareVersion(version);
        EXPECT_EQ(hiddfu::sim::FirmwareVersion(), version);
        // Clears the record so that the version read is its only call.
        hiddfu::sim::ClearCalls();
        char buffer[8];
        // Filling with 'x' shows exactly which bytes the read wrote.
        std::memset(buffer, 'x', sizeof buffer);
        uint16_t length = sizeof buffer;
        ASSERT_EQ(hidDfuGetFirmwareVersions(buffer, &length, 0), HIDDFU_OK);
        // The text, one zero, then the untouched rest: "2.1" leaves 8 - 4 = 4 'x', and the empty
        // version leaves 7.
        EXPECT_EQ(std::string(buffer, sizeof buffer),
                  version + '\0' + std::string(7 - version.size(), 'x'));
        EXPECT_EQ(length, version.size());
        const std::vector<hiddfu::sim::Call> calls = hiddfu::sim::Calls();
        ASSERT_EQ(calls.size(), 1u);
        // The record holds the buffer as it came in, before the dongle wrote into it.
        EXPECT_EQ(calls[0].buffer, "xxxxxxxx");
    }
    // The record keeps the buffer only of the version read.
    EXPECT_EQ(hidDfuDisconnect(), HIDDFU_OK);
    EXPECT_EQ(hiddfu::sim::Calls().back().buffer, "");
}

TEST_F(SimulatedDongle, RefusesWhatCannotBeUpgradedWithAPlainReason) {
    const std::string good = WriteImage("V1.6.5_20250510.bin", 100);
    const std::string empty = WriteImage("V1.6.5_empty.bin", 0);
    const std::string unnamed = WriteImage("firmware.bin", 100);
    // Never written, so this path has no file at all.
    const std::string missing = dir_ + "/V1.6.5_missing.bin";
    const struct {
        const char* what;
        bool connect;
        Fault fault;
        std::string path;
        int32_t result;
        std::string error;
    } kCases[] = {
        {"not connected", false, Fault::None, good, HIDDFU_ERR_NOT_CONNECTED,
         "not connected: call hidDfuConnect first"},
        {"missing", true, Fault::None, missing, HIDDFU_ERR_IMAGE,
         "cannot open firmware image '" + missing + "': no such file"},
        {"a folder", true, Fault::None, dir_, HIDDFU_ERR_IMAGE,
         "cannot open firmware image '" + dir_ + "': not a file"},
        {"empty", true, Fault::None, empty, HIDDFU_ERR_IMAGE,
         "firmware image '" + empty + "' is empty"},
        {"no version", true, Fault::None, unnamed, HIDDFU_ERR_IMAGE,
         "firmware image name '" + unnamed + "' carries no version (V<major>.<minor>.<patch>_...)"},
        {"refused", true, Fault::StartRefused, good, HIDDFU_ERR_REFUSED,
         "the dongle refused the upgrade request: bootloader locked"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Resetting per case keeps a fault, a connection or a last error of one case out of the
        // next.
        hiddfu::sim::Reset();
        hiddfu::sim::SetFault({c.fault, 0});
        if (c.connect) {
            ASSERT_EQ(ConnectDongle(), HIDDFU_OK);
        }
        EXPECT_EQ(hidDfuUpgradeBin(c.path.c_str()), c.result);
        EXPECT_EQ(hidDfuGetLastError(), c.error);
        // A refused request starts nothing, so the result says that no upgrade is under way.
        EXPECT_EQ(hidDfuGetResult(), HIDDFU_ERR_NO_UPGRADE);
    }
}

TEST_F(SimulatedDongle, FindsOnlyItsOwnInterface) {
    const struct {
        const char* what;
        bool plugged;
        uint16_t vendor, product, usage, usagePage;
        int32_t result;
        int32_t found;
        const char* error;
    } kCases[] = {
        {"unplugged", false, 0x0A12, 0x4007, 1, 0xFF00, HIDDFU_ERR_NO_DEVICE, 0,
         "no device with vendor 0x0A12 product 0x4007 found"},
        {"other product", true, 0x0A12, 0x4008, 1, 0xFF00, HIDDFU_ERR_NO_DEVICE, 0,
         "no device with vendor 0x0A12 product 0x4008 found"},
        {"other usage page", true, 0x0A12, 0x4007, 1, 0xFF01, HIDDFU_ERR_OPEN, 1,
         "device 0x0A12:0x4007 has no HID interface with usage 1 on usage page 0xFF01"},
        {"its own", true, 0x0A12, 0x4007, 1, 0xFF00, HIDDFU_OK, 1, ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        hiddfu::sim::Reset();
        if (!c.plugged) hiddfu::sim::Unplug();
        int32_t found = -1;
        EXPECT_EQ(hidDfuConnect(c.vendor, c.product, c.usage, c.usagePage, &found), c.result);
        // found reports the devices with that vendor and product even when their interface does
        // not match, so the usage page case gives 1 and still fails to open.
        EXPECT_EQ(found, c.found);
        EXPECT_STREQ(hidDfuGetLastError(), c.error);
        // The simulation is connected exactly when the call returned OK.
        EXPECT_EQ(hiddfu::sim::Connected(), c.result == HIDDFU_OK);
    }
}

TEST_F(SimulatedDongle, StallAndFailureHoldTheirProgressAndSayWhy) {
    const std::string image = WriteImage("V1.6.5_20250510.bin", 30000);  // 1 s of transfer
    const struct {
        FaultChoice fault;
        int progress;
        int32_t result;
        const char* error;
    } kCases[] = {
        {{Fault::StallAt, 40},
         40,
         HIDDFU_UPGRADE_IN_PROGRESS,
         "upgrade stalled at 40 %: the dongle stopped answering"},
        {{Fault::StallAt, 100},
         100,
         HIDDFU_UPGRADE_IN_PROGRESS,
         "upgrade stalled at 100 %: the dongle stopped answering"},
        {{Fault::FailAt, 60},
         60,
         HIDDFU_ERR_VERIFY,
         "the dongle rejected the data at 60 %: checksum error in the received block"},
        {{Fault::FailAt, 100},
         100,
         HIDDFU_ERR_VERIFY,
         "the dongle rejected the new firmware at 100 %: image verification failed after the "
         "reboot"},
        {{Fault::NotUnderWay, 0},
         0,
         HIDDFU_ERR_ABORTED,
         "the dongle did not enter upgrade mode; the upgrade was abandoned"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(static_cast<int>(c.fault.fault));
        hiddfu::sim::Reset();
        hiddfu::sim::SetFault(c.fault);
        ASSERT_EQ(ConnectDongle(), HIDDFU_OK);
        ASSERT_EQ(hidDfuUpgradeBin(image.c_str()), HIDDFU_OK);
        // 300 s is far past transfer and reboot, so each case shows where it ends and stays rather
        // than a moment on the way.
        clock_->Advance(300);
        EXPECT_EQ(hidDfuGetProgress(), c.progress);
        // A stall keeps reporting an upgrade in progress at its percent; a failure and an
        // abandoned start report a final error with theirs.
        EXPECT_EQ(hidDfuGetResult(), c.result);
        EXPECT_STREQ(hidDfuGetLastError(), c.error);
        EXPECT_EQ(hiddfu::sim::FirmwareVersion(), "1.6.3") << "the old firmware still runs";
    }
}

// The pointer read here must keep its text after another thread has set last errors of its own
// through the same library.
TEST_F(SimulatedDongle, ALastErrorTextStaysIntactWhileAnotherThreadCallsTheLibrary) {
    hiddfu::sim::Unplug();
    ASSERT_NE(ConnectDongle(), HIDDFU_OK);
    const char* text = hidDfuGetLastError();
    const std::string before = text;

    // Plugging in first lets the other thread connect, so its failed upgrade of a missing image
    // leaves that thread a different last error.
    std::thread other([] {
        hiddfu::sim::Plug();
        ConnectDongle();
        hidDfuUpgradeBin("no such image");
        EXPECT_STRNE(hidDfuGetLastError(), "");
    });
    other.join();

    EXPECT_EQ(std::string(text), before);
    EXPECT_EQ(before, "no device with vendor 0x0A12 product 0x4007 found");

    const auto calls = hiddfu::sim::Calls();
    // Five calls in order, so index 2 is the other thread's connect and index 3 its upgrade,
    // recorded with the path as given and the image error it returned.
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].thread, std::this_thread::get_id());
    EXPECT_NE(calls[2].thread, std::this_thread::get_id());
    EXPECT_EQ(calls[3].name, "hidDfuUpgradeBin");
    EXPECT_EQ(calls[3].arguments, "no such image");
    EXPECT_EQ(calls[3].result, HIDDFU_ERR_IMAGE);
}

}  // namespace
