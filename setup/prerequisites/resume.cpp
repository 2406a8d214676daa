/*
 * Writes the autostart entry that starts the bootstrapper again at the next login, removes it, and
 * asks for the restart. Registering, unregistering and ResumeEntryPath all take the entry's name
 * from ResumeEntryFileName and its folder from ResumeEntryFolder, so they always agree on one file
 * for a given bootstrapper path. RebootMachine clears the file marked for removal on a stop, so
 * the entry outlives the shutdown's signal.
 */
#include "resume.h"

#include "log.h"
#include "paths.h"

#include <setup_process.h>
#include <setup_reboot.h>

namespace krv::setup {
namespace {

constexpr std::string_view kJobSuffix = ".job";
constexpr std::string_view kEntrySuffix = ".desktop";
// Entry names stay well inside the file-name limit: a longer path keeps its
// last characters, which name the program.
constexpr std::size_t kMaxEntryStem = 200;

} // namespace

std::string MakeJobName(std::string_view bootstrapperPath) {
    std::string name(bootstrapperPath);
    SanitizeFileName(name);
    return name + std::string(kJobSuffix);
}

std::string ResumeEntryFileName(std::string_view bootstrapperPath) {
    std::string stem = MakeJobName(bootstrapperPath);
    // Drops the ".job" that MakeJobName always appends, leaving only the sanitized path.
    stem.resize(stem.size() - kJobSuffix.size());
    // Keeps the last kMaxEntryStem characters: a 250-character stem loses its first 50.
    if (stem.size() > kMaxEntryStem)
        stem.erase(0, stem.size() - kMaxEntryStem);
    return stem + std::string(kEntrySuffix);
}

std::string ResumeEntryFolder() {
    std::string folder = "StartupFolder";
    // ResolveFolderName rewrites the name in place; a failure yields an empty string, which every
    // caller treats as no folder.
    if (!ResolveFolderName(folder))
        return {};
    return folder;
}

std::string ResumeEntryPath(std::string_view bootstrapperPath) {
    // The file RegisterResume writes and UnregisterResume removes.
    const std::string folder = ResumeEntryFolder();
    if (folder.empty())
        return {};
    return platform::AutostartEntryPath(ToNativePath(folder),
                                        ResumeEntryFileName(bootstrapperPath));
}

bool RegisterResume(std::string *jobName, std::string_view bootstrapperPath,
                    std::string_view commandLine, platform::AutostartWrite *written) {
    if (bootstrapperPath.empty())
        return false;
    // Computed before the folder is resolved, so jobName is filled even when the write later fails
    // for want of a folder.
    const std::string fileName = ResumeEntryFileName(bootstrapperPath);
    if (jobName)
        *jobName = fileName;
    platform::AutostartEntry entry;
    entry.name = std::string(bootstrapperPath);
    // The entry's first argument is the bootstrapper itself; the split command line follows it.
    entry.arguments.push_back(ToNativePath(bootstrapperPath));
    for (std::string &argument : platform::SplitCommandLine(commandLine))
        entry.arguments.push_back(std::move(argument));
    const std::string folder = ResumeEntryFolder();
    if (folder.empty())
        return false;
    platform::AutostartWrite write =
        platform::WriteAutostartEntry(ToNativePath(folder), fileName, entry);
    if (!write) {
        std::string line = "Cannot write the entry that resumes setup at the next login:";
        AppendLogText(line, write.failure);
        LogLine(line);
    }
    // Read before the move below, which empties write into the caller's record.
    const bool ok = write.written;
    if (written)
        *written = std::move(write);
    return ok;
}

bool RegisterResumeCommand(const ResumeCommand &command, platform::AutostartWrite *written) {
    return RegisterResume(nullptr, command.bootstrapperPath, command.commandLine, written);
}

void UnregisterResume(std::string_view bootstrapperPath) {
    if (bootstrapperPath.empty())
        return;
    const std::string folder = ResumeEntryFolder();
    if (!folder.empty())
        platform::RemoveAutostartEntry(ToNativePath(folder), ResumeEntryFileName(bootstrapperPath));
}

bool RebootMachine(const platform::RebootRequester &requester) {
    // The shutdown that follows stops the setup with a signal; the entry
    // that resumes it must survive that.
    platform::SetFileRemovedOnStop("");
    // Any outcome other than kRequested counts as a failure.
    return platform::RequestSystemRebootWith(requester,
                                             "setup: a prerequisite asks for a restart") ==
           platform::RebootOutcome::kRequested;
}

} // namespace krv::setup
