// Real processes for the tests of the programs: start one with its own folder,
// environment and output files, wait for it with a bound, copy a program folder,
// and tell whether a process holds a folder's lock.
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
// `outputFolder`. pid -1 when it could not be started.
Started Start(const std::string& program, const std::vector<std::string>& arguments,
              const std::string& folder, const EnvChanges& env, const std::string& outputFolder);

// Waits at most `seconds` of real time: the wait status, or nullopt after the
// process did not end in time (it is then killed and reaped).
std::optional<int> WaitFor(pid_t pid, double seconds);

// Polls `condition` every 10 ms for at most `seconds`.
bool PollFor(double seconds, const std::function<bool()>& condition);

std::string ReadAll(const std::string& path);

// A new folder below the temporary folder; removed by the caller.
std::string MakeTempFolder(const char* prefix);

// A copy of the built program folder (programs, libraries, panels, Config/, firmware/).
void CopyProgramFolder(const std::string& from, const std::string& to);

// True when process `pid` holds an flock on `folder` (read from /proc/locks, so
// looking takes no lock of its own).
bool HoldsFolderLock(pid_t pid, const std::string& folder);

// The running test program's own file.
std::string SelfExecutable();

}  // namespace fwtest
