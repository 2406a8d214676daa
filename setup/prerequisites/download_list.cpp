#include "download_list.h"

#include "download_session.h"
#include "files.h"
#include "md5.h"
#include "paths.h"
#include "run_stop.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>

namespace krv::setup {
namespace {

constexpr std::size_t kMaxGuessedName = 40;

bool IsFileNameChar(char c) {
    switch (c) {
    case '\\':
    case '/':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
        return false;
    default:
        return true;
    }
}

// FNV-1a: the same URL always gives the same name, so a download that was
// interrupted (by a restart, say) is found again under it.
uint32_t UrlHash(std::string_view url) {
    uint32_t hash = 2166136261u;
    for (unsigned char c : url) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

} // namespace

std::string GuessFileNameFromUrl(std::string_view url) {
    // The end is exclusive: the name may run up to the URL's last character.
    std::size_t end = url.size();
    if (const std::size_t first = url.find("://"); first != std::string_view::npos) {
        if (const std::size_t second = url.find("://", first + 4); second != std::string_view::npos)
            end = second;
    }
    std::size_t nameEnd = end;
    const std::size_t dot = url.substr(0, end).rfind('.');
    if (dot != std::string_view::npos) {
        std::size_t i = dot;
        while (i < end && IsFileNameChar(url[i]))
            ++i;
        nameEnd = i;
    }
    std::size_t nameStart = nameEnd;
    while (nameStart > 0 && nameEnd - nameStart < kMaxGuessedName &&
           IsFileNameChar(url[nameStart - 1]))
        --nameStart;
    if (nameStart < nameEnd)
        return std::string(url.substr(nameStart, nameEnd - nameStart));
    char generated[32];
    std::snprintf(generated, sizeof generated, "download-%08x", UrlHash(url));
    return generated;
}

std::string DownloadTargetPath(std::string_view folder, std::string_view folderText,
                               std::string_view url) {
    std::string path(folder);
    AddTrailingBackslash(path);
    std::string_view subfolder = folderText;
    std::string_view name;
    if (const std::size_t question = folderText.find('?'); question != std::string_view::npos) {
        subfolder = folderText.substr(0, question);
        name = folderText.substr(question + 1);
    }
    std::string sub(subfolder);
    AddTrailingBackslash(sub);
    path += sub;
    path += name.empty() ? GuessFileNameFromUrl(url) : std::string(name);
    // The package's folder texts come from Windows ("a\\b"): the path is
    // given as the system writes it, so that the page, the log and the
    // removal records name the file alike.
    return ToNativePath(path);
}

DownloadCheck::DownloadCheck(DownloadList *list, std::string path, uint64_t expectedSize,
                             std::string md5)
    : m_list(list), m_path(std::move(path)), m_expectedSize(expectedSize), m_md5(std::move(md5)) {}

bool DownloadCheck::Announce(uint64_t size) {
    if (size < 1) {
        m_sizeAtEnd = m_expectedSize != 0;
        return true;
    }
    if (m_expectedSize != 0) {
        m_refused = m_expectedSize != size;
        return !m_refused;
    }
    m_expectedSize = size;
    m_sizeAtEnd = true;
    return true;
}

int DownloadCheck::Finish(const std::function<void()> &beforeMd5) {
    m_fileSize = 0;
    if (m_refused)
        return download_check::kWrongSize;
    if (m_sizeAtEnd) {
        m_fileSize = GetPathFileSize(m_path);
        if (m_fileSize != m_expectedSize)
            return download_check::kWrongSize;
    }
    if (m_md5.empty())
        return download_check::kAccepted;
    if (beforeMd5)
        beforeMd5();
    if (VerifyFileMd5(m_path, m_md5, 0))
        return download_check::kAccepted;
    if (m_list)
        m_list->DiscardDownload(m_path);
    return download_check::kWrongMd5;
}

DownloadList::DownloadList(std::string folder, bool folderReady, SetupMessages messages)
    : m_messages(std::move(messages)) {
    if (folderReady)
        m_folder = std::move(folder);
    else
        SetFolder(std::move(folder));
}

DownloadList::~DownloadList() {
    DeleteDownloadedFiles();
}

void DownloadList::SetFolder(std::string folder) {
    AddTrailingBackslash(folder);
    m_folder = std::move(folder);
    m_folderSet = true;
}

void DownloadList::AddDownloadItem(std::string url, uint32_t expectedSize,
                                   int32_t prerequisiteIndex, int32_t pending,
                                   std::string folderText) {
    DownloadItem item;
    item.url = std::move(url);
    item.expectedSize = expectedSize;
    item.pending = pending;
    item.prerequisiteIndex = prerequisiteIndex;
    item.folderText = std::move(folderText);
    m_items.push_back(std::move(item));
}

std::string DownloadList::GetDownloadTargetPath(const DownloadItem &item) const {
    return DownloadTargetPath(m_folder, item.folderText, item.url);
}

int DownloadList::DownloadListItem(std::size_t index) {
    if (index >= m_items.size())
        return download_result::kFailed;
    DownloadItem &item = m_items[index];
    DownloadSession session(m_provider, m_folder, m_sink, m_messages);
    session.SetKeeping(Keeping());
    uint32_t result = session.Start(item.url, ToNativePath(GetDownloadTargetPath(item)), nullptr,
                                    true, "", false);
    if (result == 0)
        result = session.Wait();
    if (result != 0) {
        m_lastError = session.GetErrorCode() != 0 ? session.GetErrorCode() : result;
        m_lastErrorText = session.GetErrorText();
        return download_result::kFailed;
    }
    m_lastError = 0;
    m_lastErrorText.clear();
    item.pending = download_item::kDone;
    return download_result::kOk;
}

DownloadKeeping DownloadList::Keeping() {
    DownloadKeeping keeping;
    keeping.keepPartOnStop = m_keepPartOnStop;
    // Told on every road, kept downloads too: a download refused later is
    // removed only while its path still names the file written.
    keeping.written = [this](const std::string &path, dev_t device, ino_t inode) {
        if (!m_keepDownloads)
            RecordFileForDeletion(path, device, inode);
        std::lock_guard guard(m_filesLock);
        const std::string native = ToNativePath(path);
        std::erase_if(m_written, [&native](const WrittenFile &file) {
            return ToNativePath(file.path) == native;
        });
        m_written.push_back({path, device, inode});
    };
    keeping.locks = &m_locks;
    return keeping;
}

void DownloadList::RecordFileForDeletion(std::string path, dev_t device, ino_t inode) {
    // Downloads may lie in a folder that outlives the run: a stop between
    // two steps takes them too.
    AddFileRemovedOnStop(path, device, inode);
    std::lock_guard guard(m_filesLock);
    m_filesToDelete.push_back({std::move(path), device, inode});
}

void DownloadList::DiscardDownload(const std::string &path) {
    const std::string native = ToNativePath(path);
    const auto named = [&native](const WrittenFile &file) {
        return ToNativePath(file.path) == native;
    };
    std::optional<WrittenFile> written;
    {
        std::lock_guard guard(m_filesLock);
        if (const auto found = std::find_if(m_written.begin(), m_written.end(), named);
            found != m_written.end()) {
            written = *found;
            m_written.erase(found);
        }
        std::erase_if(m_filesToDelete, named);
    }
    // Only the file the transfer wrote: one put under the name since (while
    // the ".part" was renamed, or after) stays, and so does any file when
    // the run wrote none there.
    if (written) {
        UnlinkIfStill(native, written->device, written->inode);
        DropRemovedOnStop(written->path);
    }
    m_locks.Release(native);
    // Once the lock file went too.
    RemoveEmptyFolderChain(GetFolderPart(path), m_folder);
}

std::vector<std::string> DownloadList::FilesToDelete() const {
    std::lock_guard guard(m_filesLock);
    std::vector<std::string> paths;
    for (const WrittenFile &file : m_filesToDelete)
        paths.push_back(file.path);
    return paths;
}

void DownloadList::ClearDownloadList() {
    m_items.clear();
    m_sink = nullptr;
    for (const WrittenFile &file : TakeFilesToDelete())
        DropRemovedOnStop(file.path);
}

void DownloadList::DeleteDownloadedFiles() {
    for (const WrittenFile &file : TakeFilesToDelete()) {
        UnlinkIfStill(ToNativePath(file.path), file.device, file.inode);
        DropRemovedOnStop(file.path);
    }
    // Only now may another run of the package fetch these files again.
    m_locks.ReleaseAll();
}

std::vector<DownloadList::WrittenFile> DownloadList::TakeFilesToDelete() {
    // Taken out under the list's lock alone: a download's worker records a
    // file under the stop's hold, so the two locks are never taken the
    // other way round.
    std::lock_guard guard(m_filesLock);
    return std::exchange(m_filesToDelete, {});
}

} // namespace krv::setup
