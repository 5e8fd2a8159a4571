// A text box's append costs the same whatever the log holds: no append moves the
// text the control holds already. Counted in bytes allocated per append, which
// does not depend on the machine's speed.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "engine.h"
#include "harness.h"

namespace {

std::atomic<bool> gCounting{false};
std::atomic<std::size_t> gAllocated{0};

void* Allocate(std::size_t size) {
    if (gCounting.load(std::memory_order_relaxed)) gAllocated += size;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

namespace {

const char* kPanelFile = R"({"panels":[{"number":1,"title":"Log",
  "controls":[{"id":1,"kind":"textbox","maxLength":0}]}]})";

// A log line with a double-byte character (GBK), so pieces of the text may end
// halfway through one.
const std::string kLine = "2025-05-21 09:30:00 \xd6\xd0 upgrade completed 95%, waiting 60 s\r\n";

// Bytes allocated by one append to the log.
std::size_t AllocatedByAppend(int panel) {
    gAllocated = 0;
    gCounting = true;
    SetCtrlVal(panel, 1, kLine.c_str());
    gCounting = false;
    return gAllocated;
}

TEST(TextBoxAppend, CostsTheSameAt150000LinesAsOnAnEmptyLog) {
    fwtest::Harness harness;
    harness.WriteFile("Log.uir", kPanelFile);
    const int panel = LoadPanel(0, "Log.uir", 1);
    ASSERT_GT(panel, 0);
    constexpr long kEarly = 2000, kLines = 150000;
    std::size_t mostEarly = 0, mostLate = 0;
    long worstLine = 0;
    for (long line = 0; line < kLines; ++line) {
        const std::size_t bytes = AllocatedByAppend(panel);
        if (line < kEarly) {
            mostEarly = std::max(mostEarly, bytes);
        } else if (bytes > mostLate) {
            mostLate = bytes;
            worstLine = line;
        }
    }
    EXPECT_LE(mostLate, 2 * mostEarly) << "line " << worstLine << " allocated " << mostLate
                                       << " bytes; an early line at most " << mostEarly;
    // The text reads back whole and in order.
    const auto state = cvi::QueryControl(panel, 1);
    ASSERT_TRUE(state.has_value());
    ASSERT_EQ(state->text.size(), kLine.size() * kLines);
    for (long line = 0; line < kLines; line += 9973) {
        EXPECT_EQ(state->text.compare(line * kLine.size(), kLine.size(), kLine), 0) << line;
    }
}

}  // namespace
