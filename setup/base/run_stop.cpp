#include "run_stop.h"

#include "files.h"
#include "log.h"
#include "paths.h"

#include <file_door.h>

#include <setup_process.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {

namespace {

struct Removal {
    std::string path;
    bool folder = false; // else a file removed only while it is this one
    dev_t device = 0;
    ino_t inode = 0;
    bool onlyEmpty = false; // a folder removed only when nothing is left in it
};

std::recursive_mutex &RemovalLock() {
    static std::recursive_mutex lock;
    return lock;
}

std::function<void()> &StopCleanUp() {
    static std::function<void()> cleanUp;
    return cleanUp;
}

std::vector<Removal> &Removals() {
    static std::vector<Removal> removals;
    return removals;
}

// SetStopResumes, and whether its line was written; under RemovalLock.
bool g_stopResumes = false;
bool g_resumesSaid = false;

// A folder's path as the door names it: its last name without a "/" after it.
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

constexpr const char *kStopResumesLine =
    "Setup was stopped while prerequisites were installed; it resumes at the next login.";

} // namespace

void UnlinkIfStill(const std::string &path, dev_t device, ino_t inode) {
    platform::RemoveFileIfStill(path, device, inode);
}

std::unique_lock<std::recursive_mutex> HoldStopTakes() {
    return std::unique_lock(RemovalLock());
}

void AddFolderRemovedOnStop(const std::string &path) {
    if (path.empty())
        return;
    std::lock_guard guard(RemovalLock());
    Removals().push_back({path, true});
}

void AddFileRemovedOnStop(const std::string &path, dev_t device, ino_t inode) {
    if (path.empty())
        return;
    std::lock_guard guard(RemovalLock());
    Removals().push_back({path, false, device, inode});
}

void AddEmptiedOnStop(const std::string &path) {
    if (path.empty())
        return;
    std::lock_guard guard(RemovalLock());
    Removals().push_back({path, true, 0, 0, true});
}

void SetStopCleanUp(std::function<void()> cleanUp) {
    std::lock_guard guard(RemovalLock());
    StopCleanUp() = std::move(cleanUp);
}

void DropRemovedOnStop(const std::string &path) {
    std::lock_guard guard(RemovalLock());
    auto &removals = Removals();
    removals.erase(std::remove_if(removals.begin(), removals.end(),
                                  [&](const Removal &removal) { return removal.path == path; }),
                   removals.end());
}

void RemoveWhatAStopTakes() {
    // Held to the end: the run's own thread cannot drop (and then reuse) a
    // path while it goes.
    std::lock_guard guard(RemovalLock());
    for (const Removal &removal : Removals()) {
        const std::string native = ToNativePath(removal.path);
        if (removal.onlyEmpty) {
            continue;
        } else if (removal.folder) {
            platform::RemoveTreeAt(WithoutTrailingSlash(native));
        } else {
            UnlinkIfStill(native, removal.device, removal.inode);
        }
    }
    // Once the files in them went.
    for (const Removal &removal : Removals())
        if (removal.onlyEmpty)
            RemoveEmptyFolders(removal.path);
}

bool SetStopResumes(bool resumes) {
    std::lock_guard guard(RemovalLock());
    if (resumes || platform::TerminationSignal() == 0)
        g_stopResumes = resumes;
    return g_stopResumes;
}

bool StoppedToResume() {
    std::lock_guard guard(RemovalLock());
    return g_stopResumes && platform::TerminationSignal() != 0;
}

void ResetStopResumes() {
    std::lock_guard guard(RemovalLock());
    g_stopResumes = false;
    g_resumesSaid = false;
}

void LogStopResumes() {
    std::lock_guard guard(RemovalLock());
    if (!g_resumesSaid)
        LogLine(kStopResumesLine);
    g_resumesSaid = true;
}

std::string StoppedBySignalLine(int signal) {
    return "Setup was stopped by signal " + std::to_string(signal) + " (" + ::strsignal(signal) +
           "); what it had started has ended.";
}

void EndRunsByStopAction() {
    platform::SetStopAction([](int signal) {
        // First, as the run's own end would: it may wait for the run's
        // thread to finish a step, which may register what it made.
        std::function<void()> cleanUp;
        {
            std::lock_guard guard(RemovalLock());
            cleanUp = StopCleanUp();
        }
        if (cleanUp)
            cleanUp();
        // Kept until the process ends: the run's own thread, which goes on
        // until then, cannot make what this end would have to take.
        HoldStopTakes().release();
        RemoveWhatAStopTakes();
        std::string code = "Code returned to Windows by setup:";
        AppendLogInt(code, 128 + signal);
        std::vector<std::string> lines;
        if (g_stopResumes && !g_resumesSaid)
            lines.push_back(kStopResumesLine);
        g_resumesSaid = true;
        lines.push_back(StoppedBySignalLine(signal));
        lines.push_back(code);
        // The run's own thread may still log until the process ends: its
        // lines are dropped after these.
        EndLogForGood(lines);
    });
}

} // namespace krv::setup
