// Whole-process measurements of fwupgrade_en on the offscreen platform, each in
// a copy of the program's folder of its own:
//  - from exec until its event loop has started (and the process has ended),
//    side by side with an empty Qt Widgets program showing one window. The usual
//    start, with a password record in Cfg.ini: within 2x. The first start, with
//    the shipped plain password, which start-up turns into a record (one Argon2id
//    hash): reported, with what the hash adds, but no goal;
//  - CPU time of the running program over an idle second: none to speak of.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kReference = FW_EMPTY_WINDOW;

// A copy of the program's folder whose Cfg.ini holds the shipped settings with the
// given password value; removed at the end.
class ProgramFolder {
public:
    explicit ProgramFolder(const std::string& password) {
        char name[] = "/tmp/fw_startup_XXXXXX";
        if (mkdtemp(name) == nullptr) return;
        dir_ = name;
        fs::copy(FW_PROGRAM_DIR, dir_, fs::copy_options::recursive);
        std::ifstream shipped(std::string(FW_CONFIG_DIR) + "/Cfg.ini");
        std::ofstream cfg(dir_ / "Config" / "Cfg.ini", std::ios::trunc);
        for (std::string line; std::getline(shipped, line);) {
            if (line.rfind("Admin Password", 0) == 0)
                line = "Admin Password = \"" + password + "\"";
            cfg << line << '\n';
        }
    }
    ~ProgramFolder() {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    std::string Program() const { return dir_.empty() ? "" : (dir_ / "fwupgrade_en").string(); }

private:
    fs::path dir_;
};

// A record as the program stores one after a save. Its cost is irrelevant here:
// start-up only reads it (a login checks it), so the cheapest libsodium allows.
std::string StoredRecord() {
    char record[crypto_pwhash_STRBYTES] = {};
    if (sodium_init() < 0 || crypto_pwhash_str(record, "admin", 5, crypto_pwhash_OPSLIMIT_MIN,
                                               crypto_pwhash_MEMLIMIT_MIN) != 0) {
        return "";
    }
    return record;
}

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

// The usual start (a password record in Cfg.ini), the first start (the shipped
// plain password) and the empty window, in turn within each round so all three
// see the same machine; medians of 11 rounds.
void BM_StartUpToEventLoop(benchmark::State& state) {
    const std::string record = StoredRecord();
    if (record.empty()) {
        state.SkipWithError("no password record could be made");
        return;
    }
    const ProgramFolder usual(record), first("admin");
    for (auto _ : state) {
        std::vector<double> usualTimes, firstTimes, reference;
        for (int round = 0; round < 11; ++round) {
            usualTimes.push_back(TimeToLoop(usual.Program()));
            firstTimes.push_back(TimeToLoop(first.Program()));
            reference.push_back(TimeToLoop(kReference));
            if (usualTimes.back() < 0 || firstTimes.back() < 0 || reference.back() < 0) {
                state.SkipWithError("a program did not start and end cleanly");
                return;
            }
        }
        const double usualMs = Median(usualTimes) * 1e3, firstMs = Median(firstTimes) * 1e3,
                     emptyMs = Median(reference) * 1e3;
        state.counters["empty_window_ms"] = emptyMs;
        state.counters["usual_ms"] = usualMs;
        state.counters["ratio"] = usualMs / emptyMs;
        // No goal for the first start: it hashes the plain password once, which
        // the usual start does not; the difference is that hash.
        state.counters["first_start_ms"] = firstMs;
        state.counters["first_start_ratio"] = firstMs / emptyMs;
        state.counters["first_start_extra_ms"] = firstMs - usualMs;
        if (usualMs > 2 * emptyMs) {
            static std::string message;  // the state keeps only the pointer
            message =
                "start-up takes more than twice an empty Qt program's: " + std::to_string(usualMs) +
                " ms against " + std::to_string(emptyMs) + " ms";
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
    const ProgramFolder folder(StoredRecord());
    for (auto _ : state) {
        const pid_t child = Start(folder.Program(), Environment({}));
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
