/*
 * Finds archives named like "name.jar.pack" (case ignored) in each given folder and its
 * subfolders, then turns each into its jar with unpack200. Run starts a worker thread and, when a
 * progress sink is given, shows its window modally on the calling thread. The worker waits for the
 * window's ready event before it searches, so its steps reach a shown window, and it always
 * finishes the window. UnpackAll stops at the first failure or cancel, and each jar is written
 * under a temporary name before it takes its own.
 */
#include "jar_unpacker.h"

#include "command_line_text.h"
#include "file_door.h"
#include "files.h"
#include "log.h"
#include "messages.h"
#include "paths.h"
#include "system.h"
#include "ui_strings.h"
#include "unique_fd.h"

#include <setup_process.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {

namespace {

bool EndsWithNoCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           EqualsIgnoreCase(text.substr(text.size() - ending.size()), ending);
}

// Both endings must be there in order: "lib.JAR.pack" passes and "lib.pack" does not, since
// dropping the five characters of ".pack" leaves "lib.JAR" for the second check.
bool IsPackedArchiveName(std::string_view name) {
    if (!EndsWithNoCase(name, ".pack"))
        return false;
    name.remove_suffix(5);
    return EndsWithNoCase(name, ".jar");
}

} // namespace

// `index` records which entry of the folder list each archive came from; results are appended to
// `found`, and a folder that cannot be listed just ends its listing.
void FindPackedArchives(const std::string &folder, std::size_t index,
                        std::vector<PackedArchive> &found) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<fs::path> subfolders;
    for (fs::directory_iterator it(ToNativePath(folder), ec), end; !ec && it != end;
         it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (IsPackedArchiveName(name))
            found.push_back({it->path().string(), index});
        // Links are not followed: a group cannot lead the search elsewhere.
        std::error_code statEc;
        if (it->is_directory(statEc) && !it->is_symlink(statEc))
            subfolders.push_back(it->path());
    }
    // Subfolders are searched only once this folder's listing is done.
    for (const fs::path &sub : subfolders)
        FindPackedArchives(sub.string(), index, found);
}

int JarUnpacker::Run(StepProgressSink *steps) {
    // No folders means no thread and no window.
    if (m_folders.empty())
        return jar_result::kOk;
    m_steps = steps;
    AutoResetEvent ready;
    if (steps) {
        m_ready = &ready;
        steps->SetReadyEvent(&ready);
    }
    // `ready` lives on this stack, so the worker is joined before the sink is unhooked from it and
    // Run returns.
    std::packaged_task<int()> task([this] { return Worker(); });
    std::future<int> result = task.get_future();
    std::thread worker(std::move(task));
    if (steps)
        steps->ShowModal();
    worker.join();
    if (steps)
        steps->SetReadyEvent(nullptr);
    m_ready = nullptr;
    m_steps = nullptr;
    return result.get();
}

int JarUnpacker::Worker() {
    // Without a sink there is no event, and the worker starts at once.
    if (m_ready)
        m_ready->Wait();
    std::vector<PackedArchive> work;
    for (std::size_t i = 0; i < m_folders.size(); ++i)
        FindPackedArchives(m_folders[i], i, work);
    if (m_steps)
        m_steps->BeginSteps(static_cast<uint32_t>(work.size()));
    const int result = UnpackAll(work);
    // The window ends whatever happened, so a failure never leaves it open.
    if (m_steps)
        m_steps->Finish();
    return result;
}

int JarUnpacker::UnpackAll(const std::vector<PackedArchive> &work) {
    if (work.empty())
        return jar_result::kOk;
    // The runtime search is given the first folder's "jre" and "jre64" subfolders: a first folder
    // "C:\app" gives "C:\app\jre".
    std::string first = m_folders.front();
    AddTrailingBackslash(first);
    m_unpack200 = FindJavaHome(kUnpack200Name, "1.5", first + "jre", first + "jre64", true, false);
    if (m_unpack200.empty()) {
        m_messages.ReportMessageId(kJavaRuntimeMissingId, false);
        return jar_result::kFailed;
    }
    std::string logFile;
    // One log name serves every archive; UnpackOne removes the file after each one.
    if (!MakeTempFileNameWithPrefix("log", logFile))
        return jar_result::kFailed;
    for (const PackedArchive &entry : work) {
        // Cancel is checked only between archives, so one already started is finished first.
        if (m_steps && m_steps->IsCancelled())
            return jar_result::kCancelled;
        if (!UnpackOne(entry.path, logFile))
            return jar_result::kFailed;
    }
    return jar_result::kOk;
}

bool JarUnpacker::UnpackOne(const std::string &packed, const std::string &logFile) {
    // For "/a/b.jar.pack" the jar is "/a/b.jar"; a name with no dot, or whose last dot starts it
    // (".pack"), is skipped and counts as done.
    const std::size_t dot = packed.rfind('.');
    const std::size_t slash = packed.find_last_of("/\\");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= nameStart)
        return true;
    const std::string jar = packed.substr(0, dot);
    if (m_steps)
        m_steps->SetStepText(packed);
    // unpack200 writes a name of its own beside the archive's, which then
    // replaces that name: a file standing under it is never written
    // through, and the archive gets mode 0644 whatever unpack200's umask.
    static std::atomic<unsigned> count{0};
    // The process id and a counter shared by all threads give names like ".krv-4120-0", then
    // ".krv-4120-1", so archives and processes differ in their temporary names.
    const std::string suffix =
        ".krv-" + std::to_string(::getpid()) + "-" + std::to_string(count.fetch_add(1));
    const std::string part = jar + suffix;
    using platform::QuoteArgument;
    const std::string commandLine =
        QuoteArgument(m_unpack200) + " --verbose " + QuoteArgument("--log-file=" + logFile) +
        " --remove-pack-file " + QuoteArgument(packed) + " " + QuoteArgument(part);
    uint32_t exitCode = 0;
    RunProcessAndWait(m_unpack200, commandLine, &exitCode, 0x08000000 | 0x8, false, m_launcher);
    // Its exit code says nothing reliable: the archive it writes does. The
    // names are taken in the folder as the walk holds it.
    std::string jarName;
    const platform::HeldFolder folder =
        platform::HeldFolder::OpenParent(ToNativePath(jar), &jarName);
    if (!folder)
        LogLine("Cannot finish " + jar + ": " + folder.FailureText());
    // Success needs the temporary file to exist, take mode 0644 and be renamed onto the jar's
    // name.
    const platform::OpenedFile written = folder.OpenForReading(jarName + suffix);
    const bool done = written && ::fchmod(written.fd.get(), 0644) == 0 &&
                      folder.Rename(jarName + suffix, jarName);
    if (done) {
        // The archive's own name is the jar's plus its extension: "b.jar" + ".pack".
        folder.Remove(jarName + packed.substr(dot));
    } else {
        // On failure the temporary output goes, and unpack200's log is shown with the jar's file
        // name.
        folder.Remove(jarName + suffix);
        std::string log;
        ReadTextFile(logFile, log);
        const std::string name = std::filesystem::path(jar).filename().string();
        m_messages.ReportError(FormatUiText(LoadUiString(kJarUnpackFailedId), {name, log}), false);
    }
    platform::RemoveFileAt(ToNativePath(logFile));
    // The step counts whether or not the archive was unpacked.
    if (m_steps)
        m_steps->Step();
    return done;
}

} // namespace krv::setup
