// Start-up with a Cfg.ini that is no configuration file: the program ends as a
// configuration that cannot be read ends, without blocking on it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Callbacks.h"
#include "Main.h"
#include "engine.h"
#include "harness.h"

namespace {

TEST(UnreadableCfg, AFifoWithoutWriterEndsStartUpWithThePopup) {
    fwtest::Harness harness;
    harness.CopyPanels();
    ASSERT_EQ(::mkdir((harness.projectDir() + "/Config").c_str(), 0777), 0);
    const std::string fifo = harness.projectDir() + "/Config/Cfg.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);

    // Should start-up block on the FIFO, a writer comes and goes after a while,
    // so that the test fails instead of hanging.
    std::atomic<bool> ended{false};
    std::atomic<bool> released{false};
    std::thread watchdog([&] {
        for (int waited = 0; !ended; ++waited) {
            ::poll(nullptr, 0, 10);
            if (waited < 1000 || ended) continue;
            released = true;
            const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (writer >= 0) ::close(writer);
        }
    });
    char name[] = "fwupgrade";
    char* argv[] = {name, nullptr};
    const int result = CviProgramMain(1, argv);
    ended = true;
    watchdog.join();

    EXPECT_FALSE(released) << "start-up blocked on the FIFO";
    EXPECT_EQ(result, 0);
    std::vector<std::string> popups;
    for (const auto& popup : harness.view().Popups()) {
        popups.push_back(popup.title + "|" + popup.text);
    }
    EXPECT_EQ(popups, std::vector<std::string>{"ERROR|获取Cfg.ini文件失败！"});
    EXPECT_FALSE(cvi::PanelVisible(mainpanel));
}

}  // namespace
