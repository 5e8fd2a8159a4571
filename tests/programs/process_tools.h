// Real processes for the tests of the programs: start one with its own folder,
// environment and output files, wait for it with a bound, copy a program folder,
// and tell whether a process holds a lock.
#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fwtest {

struct Started {
    pid_t pid = -1;
    std::string stdoutPath, stderrPath;
};

// Environment changes: a value sets the variable, nullopt removes it.
using EnvChanges = std::map<std::string, std::optional<std::string>>;

// Starts `program` with `arguments` in `folder`; its output goes to two files in
// `outputFolder`. SIGTERM, SIGINT and SIGHUP start as the system sets them, as for
// a program started from a terminal. pid -1 when it could not be started.
Started Start(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& folder, const EnvChanges& env, const std::string& outputFolder);

// As Start, with the program's path first in `command`.
Started Start(const std::vector<std::string>& command, const std::string& folder,
              const EnvChanges& env, const std::string& outputFolder);

// Waits at most `seconds` of real time: the wait status, or nullopt after the
// process did not end in time (it is then killed and reaped).
std::optional<int> WaitFor(pid_t pid, double seconds);

// Seconds on the system's monotonic clock.
double MonotonicSeconds();

// Polls `condition` every 10 ms for at most `seconds`.
bool PollFor(double seconds, const std::function<bool()>& condition);

std::string ReadAll(const std::string& path);

// A new folder below the temporary folder; removed by the caller.
std::string MakeTempFolder(const char* prefix);

// Removes `folder` and all below it, however deep (a path over the system's limit
// included); links are removed, never followed.
void RemoveTree(const std::string& folder);

// A copy of the built program folder (programs, libraries, panels, Config/, firmware/).
void CopyProgramFolder(const std::string& from, const std::string& to);

// True when process `pid` holds an flock on `file` (read from /proc/locks, so
// looking takes no lock of its own).
bool HoldsLock(pid_t pid, const std::string& file);

// True when a program runs in `folder` as process `pid`: it holds its folder's
// shared panel file, which every program of the folder locks.
bool HoldsProgramFolder(pid_t pid, const std::string& folder);

// Runs `command` (the program's path first) to its end within `seconds`: its exit
// code and output, or nullopt when it did not start, end in time or exit.
struct Ran {
    int exitCode = 0;
    std::string output;
};
std::optional<Ran> Run(const std::vector<std::string>& command, const EnvChanges& env,
                       const std::string& outputFolder, double seconds);
// As Run: the output when it exited with 0, else nullopt.
std::optional<std::string> Output(const std::vector<std::string>& command, const EnvChanges& env,
                                  const std::string& outputFolder, double seconds);

// True when process `pid` ignores `signal`.
bool SignalIgnored(pid_t pid, int signal);

// True when process `pid` has a thread of that name.
bool HasThreadNamed(pid_t pid, const std::string& name);

// The running test program's own file.
std::string SelfExecutable();

// True when a process of user `uid` in group `gid` only may open `path` with
// `flags` (O_RDONLY, O_WRONLY): the system's own check of its rights, access list
// included. Needs root to become that user.
bool OpensAs(uid_t uid, gid_t gid, const std::string& path, int flags);

}  // namespace fwtest
