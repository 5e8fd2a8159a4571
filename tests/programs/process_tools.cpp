/*
 * Starts, waits for and inspects real child processes for tests. Start builds the child's
 * environment and argv, points stdin at /dev/null and stdout/stderr at numbered files, and resets
 * the quit signals before posix_spawn. WaitFor polls against a monotonic deadline, and Run and
 * Output chain Start, WaitFor and ReadAll. Other helpers read /proc for locks, ignored signals and
 * thread names, create and remove temporary folders, and test a user's access in a forked child. A
 * static counter shared by every Start call numbers the output files.
 */
#include "process_tools.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <sstream>

extern char** environ;

namespace fwtest {

namespace fs = std::filesystem;

namespace {

// A monotonic clock keeps deadlines from jumping when the wall clock changes; tv_sec 5 and tv_nsec
// 250000000 give 5.25.
double Now() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void SleepMs(int ms) {
    // tv_sec stays 0, so ms must stay below 1000, since nanosleep rejects a tv_nsec of a second or
    // more; 10 ms gives 10000000 ns.
    timespec pause{0, ms * 1000000L};
    nanosleep(&pause, nullptr);
}

// Empties the folder open as `dir` (which it closes), one level at a time.
void EmptyFolder(int dir) {
    DIR* listing = fdopendir(dir);
    if (listing == nullptr) {
        close(dir);
        return;
    }
    // All names are collected before anything is removed, so deletions never happen while readdir
    // is still walking the listing.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") names.push_back(name);
    }
    for (const std::string& name : names) {
        // Without AT_REMOVEDIR this removes files and links without following them and fails on a
        // folder, which is then opened relative to its parent's descriptor, so no long path is
        // ever built.
        if (unlinkat(dirfd(listing), name.c_str(), 0) == 0) continue;
        const int inner =
            openat(dirfd(listing), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (inner < 0) continue;
        EmptyFolder(inner);
        // The recursive call has already closed `inner` through closedir, so only the emptied
        // folder remains to remove.
        unlinkat(dirfd(listing), name.c_str(), AT_REMOVEDIR);
    }
    closedir(listing);
}

}  // namespace

double MonotonicSeconds() { return Now(); }

void RemoveTree(const std::string& folder) {
    // A missing folder, or a link in place of `folder`, returns without removing anything.
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) return;
    EmptyFolder(dir);
    rmdir(folder.c_str());
}

Started Start(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& folder, const EnvChanges& env, const std::string& outputFolder) {
    // Each call takes the next number, giving process1.out, process2.out and so on, so starts
    // never overwrite each other's output.
    static int serial = 0;
    Started started;
    const std::string stem = outputFolder + "/process" + std::to_string(++serial);
    started.stdoutPath = stem + ".out";
    started.stderrPath = stem + ".err";

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string item = *entry;
        const std::string name = item.substr(0, item.find('='));
        // An inherited variable named in `env` is dropped here. Example: {DISPLAY: nullopt,
        // QT_QPA_PLATFORM: "xcb"} drops both inherited values and adds back only
        // QT_QPA_PLATFORM=xcb.
        if (env.count(name) == 0) environment.push_back(item);
    }
    for (const auto& [name, value] : env) {
        if (value) environment.push_back(name + "=" + *value);
    }
    std::vector<char*> envp;
    // envp and argv point into `environment` and `args`, which must stay unchanged until
    // posix_spawn returns.
    for (auto& item : environment) envp.push_back(item.data());
    envp.push_back(nullptr);

    std::vector<std::string> args = {program};
    args.insert(args.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& item : args) argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    // Standard input at /dev/null means the child never waits for input; each start truncates its
    // own output files.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, started.stdoutPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, started.stderrPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // As from a terminal: the quit signals as the system sets them, whatever this
    // test was started with.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int quit : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, quit);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    if (posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    started.pid = pid;
    return started;
}

Started Start(const std::vector<std::string>& command, const std::string& folder,
              const EnvChanges& env, const std::string& outputFolder) {
    // command.at(0) throws std::out_of_range for an empty command.
    return Start(command.at(0), {command.begin() + 1, command.end()}, folder, env, outputFolder);
}

std::optional<int> WaitFor(pid_t pid, double seconds) {
    const double end = Now() + seconds;
    int status = 0;
    while (Now() < end) {
        // With WNOHANG, 0 means still running. An error, such as a pid that is not this process's
        // child, returns nullopt without killing anything.
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) return status;
        if (done < 0) return std::nullopt;
        SleepMs(10);
    }
    // On timeout the kill is followed by a blocking waitpid, which reaps the child so no zombie is
    // left.
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return std::nullopt;
}

bool PollFor(double seconds, const std::function<bool()>& condition) {
    const double end = Now() + seconds;
    // The condition is checked before the deadline, so it runs at least once even when seconds is
    // 0.
    while (!condition()) {
        if (Now() >= end) return false;
        SleepMs(10);
    }
    return true;
}

std::string ReadAll(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened yields an empty string.
    content << file.rdbuf();
    return content.str();
}

std::string MakeTempFolder(const char* prefix) {
    // mkdtemp fills in the six X's in place; failure yields an empty string.
    std::string pattern = (fs::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) return {};
    return pattern;
}

void CopyProgramFolder(const std::string& from, const std::string& to) {
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

bool HoldsLock(pid_t pid, const std::string& file) {
    struct stat info {};
    if (stat(file.c_str(), &info) != 0) return false;
    std::ifstream locks("/proc/locks");
    std::string line;
    while (std::getline(locks, line)) {
        // A holder line reads like "1: FLOCK ADVISORY WRITE 1234 08:01:5678 0 EOF". The fifth
        // field is the pid and the sixth is major:minor:inode.
        if (line.find("->") != std::string::npos) continue;  // a waiter, not a holder
        std::istringstream fields(line);
        std::string number, kind, advisory, mode, device;
        long holder = 0;
        if (!(fields >> number >> kind >> advisory >> mode >> holder >> device)) continue;
        const std::size_t colon = device.rfind(':');
        if (kind != "FLOCK" || holder != pid || colon == std::string::npos) continue;
        // Only the inode after the last colon is compared with stat's st_ino; the device numbers
        // are not compared.
        if (std::stoull(device.substr(colon + 1)) == info.st_ino) return true;
    }
    return false;
}

bool HoldsProgramFolder(pid_t pid, const std::string& folder) {
    return HoldsLock(pid, folder + "/Config.uir");
}

std::optional<Ran> Run(const std::vector<std::string>& command, const EnvChanges& env,
                       const std::string& outputFolder, double seconds) {
    // The output folder also serves as the child's working folder.
    const Started started = Start(command, outputFolder, env, outputFolder);
    if (started.pid < 0) return std::nullopt;
    const std::optional<int> status = WaitFor(started.pid, seconds);
    // A timeout, or an end by signal, gives nullopt rather than an exit code.
    if (!status || !WIFEXITED(*status)) return std::nullopt;
    return Ran{WEXITSTATUS(*status), ReadAll(started.stdoutPath)};
}

std::optional<std::string> Output(const std::vector<std::string>& command, const EnvChanges& env,
                                  const std::string& outputFolder, double seconds) {
    const std::optional<Ran> ran = Run(command, env, outputFolder, seconds);
    if (!ran || ran->exitCode != 0) return std::nullopt;
    return ran->output;
}

bool SignalIgnored(pid_t pid, int signal) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("SigIgn:", 0) != 0) continue;
        // SigIgn is a hex mask with bit n-1 for signal n: SIGHUP (1) is bit 0 and SIGTERM (15) is
        // bit 14.
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (signal - 1)) & 1;
    }
    return false;
}

bool HasThreadNamed(pid_t pid, const std::string& name) {
    std::error_code error;
    // The error_code form makes a vanished process yield no entries instead of throwing.
    for (const auto& task :
         fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::string comm = ReadAll(task.path().string() + "/comm");
        // The kernel ends each comm with a newline, which is stripped before comparing.
        if (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return true;
    }
    return false;
}

std::string SelfExecutable() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink writes no terminating NUL, so the returned length bounds the string.
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

bool OpensAs(uid_t uid, gid_t gid, const std::string& path, int flags) {
    // Identity changes happen only in the forked child, so this process keeps its own user.
    const pid_t child = fork();
    if (child == 0) {
        // Only calls that are safe in the child of a process with threads.
        const bool becameUser = setgroups(0, nullptr) == 0 && setresgid(gid, gid, gid) == 0 &&
                                setresuid(uid, uid, uid) == 0;
        // The exit code carries the answer: 0 only when every identity change and the open
        // succeeded.
        _exit(becameUser && open(path.c_str(), flags | O_CLOEXEC) >= 0 ? 0 : 1);
    }
    int status = 0;
    // A failed fork (-1) counts as not opening.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

}  // namespace fwtest
