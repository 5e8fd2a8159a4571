// Whole-process measurements of fwupgrade_en on the offscreen platform:
//  - from exec until its event loop has started (and the process has ended),
//    side by side with an empty Qt Widgets program showing one window: within 2x;
//  - CPU time of the running program over an idle second: none to speak of.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

const std::string kProgram = std::string(FW_PROGRAM_DIR) + "/fwupgrade_en";
const std::string kReference = FW_EMPTY_WINDOW;

// The environment of this process plus the given settings.
std::vector<std::string> Environment(const std::vector<std::string>& extra) {
    std::vector<std::string> settings;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string setting = *entry;
        if (setting.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;
        if (setting.rfind("FW_QUIT_WHEN_LOOP_STARTS=", 0) == 0) continue;
        settings.push_back(setting);
    }
    settings.emplace_back("QT_QPA_PLATFORM=offscreen");
    settings.insert(settings.end(), extra.begin(), extra.end());
    return settings;
}

// Starts `path` with its output dropped; the child's id, or -1.
pid_t Start(const std::string& path, const std::vector<std::string>& settings) {
    std::vector<char*> envp;
    for (const std::string& setting : settings) envp.push_back(const_cast<char*>(setting.c_str()));
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(path.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    const int failed = posix_spawn(&child, path.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return failed == 0 ? child : -1;
}

// Seconds from exec until the process has reached its loop and ended; negative
// when it failed.
double TimeToLoop(const std::string& path) {
    const auto settings = Environment({"FW_QUIT_WHEN_LOOP_STARTS=1"});
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = Start(path, settings);
    if (child < 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took.count() : -1;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void BM_StartUpToEventLoop(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<double> program, reference;
        for (int round = 0; round < 11; ++round) {  // alternately, so both see the same machine
            const double one = TimeToLoop(kProgram);
            const double other = TimeToLoop(kReference);
            if (one < 0 || other < 0) {
                state.SkipWithError("a program did not start and end cleanly");
                return;
            }
            program.push_back(one);
            reference.push_back(other);
        }
        const double ratio = Median(program) / Median(reference);
        state.counters["program_ms"] = Median(program) * 1e3;
        state.counters["empty_window_ms"] = Median(reference) * 1e3;
        state.counters["ratio"] = ratio;
        if (ratio > 2) {
            static std::string message;  // the state keeps only the pointer
            message = "start-up takes more than twice an empty Qt program's: " +
                      std::to_string(Median(program) * 1e3) + " ms against " +
                      std::to_string(Median(reference) * 1e3) + " ms";
            state.SkipWithError(message.c_str());
        }
    }
}
BENCHMARK(BM_StartUpToEventLoop)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU time (user + system, all threads) of a process, in seconds.
double CpuSeconds(pid_t process) {
    std::ifstream file("/proc/" + std::to_string(process) + "/stat");
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = content.rfind(')');  // the name may hold blanks
    if (close == std::string::npos) return -1;
    std::istringstream fields(content.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14 || index == 15) ticks += std::stod(field);  // utime, stime
        if (index == 15) break;
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

void BM_IdleProgramCpu(benchmark::State& state) {
    for (auto _ : state) {
        const pid_t child = Start(kProgram, Environment({}));
        if (child < 0) {
            state.SkipWithError("fwupgrade_en did not start");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // well into its loop
        const double before = CpuSeconds(child);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double after = CpuSeconds(child);
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        if (before < 0 || after < 0) {
            state.SkipWithError("fwupgrade_en ended early");
            return;
        }
        const double used = after - before;
        state.counters["cpu_ms_in_idle_second"] = used * 1e3;
        if (used > 0.01) state.SkipWithError("the idle program uses CPU");
    }
}
BENCHMARK(BM_IdleProgramCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
