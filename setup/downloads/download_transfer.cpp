/*
 * Runs one libcurl request for a DownloadSession and turns its answer into a decision about the
 * ".part" file. PerformOnce sets up the reused easy handle, points it at a Transfer and a
 * Response, and performs the request. HeaderCallback fills the Response line by line. At the first
 * body byte in WriteCallback, or in PerformOnce when no body byte came, AcceptResponse checks the
 * status and range against the offset asked for, records offset, total and range end, and opens
 * the part file once per item. WriteCallback then appends bytes, stops at a 206 range's end and
 * honours pause and cancel, while ProgressCallback aborts on cancel even when no data flows;
 * failures found in callbacks are kept in the Transfer and win over libcurl's own code.
 */
#include "download_transfer.h"
#include "download_session.h"

#include "file_open.h"
#include "files.h"
#include "folder_refusal.h"
#include "log.h"
#include "paths.h"

#include <cctype>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {

namespace {

using namespace download_code;

constexpr const char *kUserAgent = "Parvex";
constexpr const char *kProtocols = "http,https,ftp";
constexpr long kMaxRedirects = 10;
// A transfer that brings less than a byte a second for this long counts as
// broken (and an HTTP one is continued with a new request).
constexpr long kStallSeconds = 60;

// Compares only the first prefix.size() characters, byte by byte through tolower. A text shorter
// than the prefix never matches, so "http/1.1 200" starts with "HTTP/" but "HTT" does not.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

// Turns libcurl's file time, in seconds since the epoch in UTC, into a DownloadTime. The -1 that
// libcurl reports when no time is known, and any other negative value, leave every field at its
// default. For example, 0 gives 1970-01-01 00:00:00 with dayOfWeek 4.
DownloadTime ToDownloadTime(curl_off_t seconds) {
    DownloadTime out;
    if (seconds < 0)
        return out;
    const std::time_t value = static_cast<std::time_t>(seconds);
    std::tm parts{};
    if (!gmtime_r(&value, &parts))
        return out;
    out.year = static_cast<uint16_t>(parts.tm_year + 1900);
    out.month = static_cast<uint16_t>(parts.tm_mon + 1);
    out.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
    out.day = static_cast<uint16_t>(parts.tm_mday);
    out.hour = static_cast<uint16_t>(parts.tm_hour);
    out.minute = static_cast<uint16_t>(parts.tm_min);
    out.second = static_cast<uint16_t>(parts.tm_sec);
    return out;
}

} // namespace

uint32_t DownloadSession::PerformOnce(Transfer &transfer, uint64_t offset, Response &response) {
    CURL *curl = transfer.curl.get();
    // The reset clears every option left by the previous attempt on this handle, such as range,
    // credentials or NOBODY, so each attempt is configured from scratch below.
    curl_easy_reset(curl);
    transfer.response = &response;
    transfer.requestCode = 0;
    transfer.errorText[0] = '\0';
    // The range is asked for only while extra headers may still be sent. Once sendHeaders is
    // cleared, the request starts at 0 and AcceptResponse judges it against sentOffset 0.
    transfer.sentOffset = transfer.sendHeaders ? offset : 0;

    curl_easy_setopt(curl, CURLOPT_URL, m_url.c_str());
    // Both the first URL and every redirect target are limited to these three schemes.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, kProtocols);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
    // Keeps libcurl from using signals for its timeouts, as libcurl requires when it runs off the
    // main thread.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, kBufferSize);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, transfer.errorText);
    // With LOW_SPEED_TIME, libcurl aborts with a timeout when fewer than 1 byte a second arrives
    // for kStallSeconds in a row.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &DownloadSession::HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &DownloadSession::WriteCallback);
    // The write and progress callbacks get the session and reach the Transfer through m_current,
    // while the header callback gets the Transfer itself.
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &DownloadSession::ProgressCallback);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // Must be set before curl_easy_perform, because WriteCallback dereferences m_current without
    // checking it.
    m_current = &transfer;
    if (!m_proxy.empty())
        curl_easy_setopt(curl, CURLOPT_PROXY, m_proxy.c_str());
    if (!transfer.verifyPeer) {
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (transfer.verb == Verb::kHead)
        curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    // Asks libcurl to collect the server's modification time, which AcceptResponse reads back with
    // CURLINFO_FILETIME_T.
    if (m_queryLastModified && transfer.Http())
        curl_easy_setopt(curl, CURLOPT_FILETIME, 1L);
    if (transfer.haveUser) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, transfer.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, transfer.password.c_str());
    }
    if (transfer.haveProxyUser) {
        curl_easy_setopt(curl, CURLOPT_PROXYUSERNAME, transfer.proxyUser.c_str());
        curl_easy_setopt(curl, CURLOPT_PROXYPASSWORD, transfer.proxyPassword.c_str());
    }
    // An open-ended range asks for every byte from the offset to the end; for example, sentOffset
    // 1048576 gives "1048576-".
    const std::string range = std::to_string(transfer.sentOffset) + "-";
    if (transfer.sentOffset > 0) {
        if (transfer.Http())
            curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        else
            curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE,
                             static_cast<curl_off_t>(transfer.sentOffset));
    }
    platform::CurlHeaderList headers;
    if (transfer.sendHeaders && transfer.Http()) {
        // m_extraHeaders holds lines separated by CRLF, and each non-empty one becomes a header,
        // so "A: 1\r\n\r\nB: 2\r\n" yields two headers. A failed Append ends the attempt before
        // any request is sent.
        std::string_view rest(m_extraHeaders);
        while (!rest.empty()) {
            const std::size_t end = rest.find("\r\n");
            const std::string_view line = rest.substr(0, end);
            if (!line.empty() && !headers.Append(std::string(line)))
                return kNotEnoughMemory;
            if (end == std::string_view::npos)
                break;
            rest.remove_prefix(end + 2);
        }
        // The list is passed only when it is non-empty. headers lives until this function returns,
        // so it outlasts curl_easy_perform, which reads it.
        if (headers.get())
            curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    }

    transfer.curlCode = curl_easy_perform(curl);
    // A verdict stored by WriteCallback, such as kNotModified, is the reason libcurl stopped with
    // a write error, so it replaces libcurl's code.
    if (transfer.requestCode != 0)
        return transfer.requestCode;
    uint32_t code = FromCurl(transfer.curlCode, transfer.errorText, !transfer.Http());
    // This covers a HEAD request, an empty body, or a request that failed before any body byte. It
    // lets answers such as 304 or 404 without a body still get AcceptResponse's verdict.
    if (!transfer.decided && !transfer.cancelledInLoop) {
        // No body byte came: the answer is judged now. A transfer broken
        // right after the headers still counts as answered.
        const bool answered =
            code == kOk || (transfer.Http() && response.headersDone && IsResumableHttpError(code));
        if (answered) {
            const uint32_t verdict = AcceptResponse(transfer, response);
            if (verdict != kOk)
                return verdict;
        }
    }
    // A failed open or write is reported as its errno, ahead of the write error that libcurl
    // returned because of it.
    if (transfer.fileError != 0)
        return static_cast<uint32_t>(transfer.fileError);
    return code;
}

// Judges an answer once per request. It either returns the download code to stop with, or sets
// decided, offset, total and answerEnd and returns kOk. On the item's first accepted answer it
// also begins the item and opens the part file; any file failure is left in fileError while kOk is
// still returned.
uint32_t DownloadSession::AcceptResponse(Transfer &transfer, Response &response) {
    uint64_t offset = transfer.sentOffset;
    uint64_t total = 0;
    uint64_t answerEnd = 0;
    if (transfer.Http()) {
        const long status = response.status;
        const uint64_t length = response.contentLength.value_or(0);
        // Only a full first answer updates m_lastModified; a 304 or a resumed request leaves the
        // stored time as it was.
        if (m_queryLastModified && status != 304 && !transfer.resuming) {
            curl_off_t filetime = -1;
            curl_easy_getinfo(transfer.curl.get(), CURLINFO_FILETIME_T, &filetime);
            std::lock_guard guard(m_timeLock);
            m_lastModified = ToDownloadTime(filetime);
        }
        switch (status) {
        case 200:
            // The whole file, whatever range was asked for (a ".part" file
            // as long as the file or longer included): it is written anew.
            offset = 0;
            total = length;
            break;
        case 206: {
            // Only a range that names where its bytes start, how many come
            // and (when known) the file's size can continue the file.
            if (!response.contentRangeSeen)
                return offset > 0 ? kResumeBeyondEnd : kInvalidServerResponse;
            const std::optional<ContentRange> &range = response.contentRange;
            if (!range || range->first != offset)
                return kInvalidServerResponse;
            // For example, "bytes 100-199/1000" with sentOffset 100 gives span 100, total 1000 and
            // answerEnd 200. A Content-Length other than 100 is then refused.
            const uint64_t span = range->last - range->first + 1;
            if (response.contentLength && *response.contentLength != span)
                return kInvalidServerResponse;
            total = range->total.value_or(0);
            answerEnd = range->last + 1;
            break;
        }
        case 304:
            return kNotModified;
        case 416:
            // The range asked for starts at or past the end of the file.
            if (offset > 0)
                return kResumeBeyondEnd;
            // With offset 0, a 416 fails a GET but lets a HEAD succeed.
            return transfer.verb == Verb::kGet ? kServerErrorStatus : kOk;
        case 401:
        case 407:
            return kAuthRequired;
        case 403:
            return kForbidden;
        case 404:
        case 410:
            return kNotFound;
        default:
            // Only a success carries the file: an interim answer or a
            // redirect the transfer did not follow is no more the file than
            // an error page is.
            if ((status < 200 || status >= 300) && transfer.verb == Verb::kGet)
                return kServerErrorStatus;
            offset = 0;
            total = length;
            break;
        }
    } else {
        // The size comes from the SIZE reply; an unknown size (0) never refuses. With size 500, an
        // offset of 500 or more is past the end.
        if (response.ftpSize)
            total = *response.ftpSize;
        if (total > 0 && offset >= total && offset > 0)
            return kResumeBeyondEnd;
    }
    // For example, 300 bytes were written and the resumed request got a 200: offset 0 differs from
    // 300.
    if (transfer.resuming && transfer.written > 0 && offset != transfer.written)
        return kTimeout; // the server sent the whole file again: give up
    transfer.decided = true;
    transfer.offset = offset;
    transfer.total = total;
    transfer.answerEnd = answerEnd;
    SetStatus(download_status::kRequestDone);
    // A HEAD request ends here, with no item begun and no file opened.
    if (transfer.verb == Verb::kHead)
        return kOk;
    // BeginItem and the file's opening happen once per item; later accepted answers of retries
    // reuse the open descriptor.
    if (!transfer.itemBegun) {
        transfer.itemBegun = true;
        if (m_sink)
            m_sink->BeginItem(total, transfer.localPath);
        // A sink may cancel from inside BeginItem, for example on an announced size it will not
        // take; no file is made then.
        if (IsCancelled()) {
            transfer.cancelledInLoop = true;
            return kOk;
        }
        return OpenPartFile(transfer);
    }
    // Truncating in place keeps the descriptor and the device and inode that DiscardPart checks.
    if (offset == 0 && transfer.written > 0) {
        // Only reachable without resume: the file is written anew.
        if (::ftruncate(transfer.fd, 0) != 0 || ::lseek(transfer.fd, 0, SEEK_SET) < 0)
            transfer.fileError = errno;
        transfer.written = 0;
    }
    return kOk;
}

// Removes the part file only while its name still leads to the device and inode recorded when this
// run opened it. The removal goes through the held folder when one is kept, otherwise through the
// path. A name now pointing at another file is left alone.
void DownloadSession::DiscardPart(Transfer &transfer) {
    if (transfer.partInode == 0)
        return; // never taken as this run's: not its to remove
    if (transfer.folder)
        transfer.folder.RemoveIfStill(transfer.partName, transfer.partDevice, transfer.partInode);
    else
        platform::RemoveFileIfStill(ToNativePath(transfer.partPath), transfer.partDevice,
                                    transfer.partInode);
}

// Opens the part file in the folder it lives in and records fd, device, inode, leaf name and the
// held folder in the Transfer. Every failure is stored in fileError (with shown text for a folder
// refusal) while kOk is returned, so PerformOnce and WriteCallback report it.
uint32_t DownloadSession::OpenPartFile(Transfer &transfer) {
    std::string leaf;
    // Made where missing, and used only when no other user could change a
    // folder on the way (see platform::OpenFolderPath).
    platform::HeldFolder folder =
        platform::HeldFolder::OpenParent(ToNativePath(transfer.partPath), &leaf, true);
    if (!folder) {
        if (folder.refusal() != platform::FolderRefusal::None) {
            RefusalSentence sentence = FolderRefusalSentence(folder, RefusedWork::kDownload);
            LogLine(sentence.log);
            transfer.fileErrorText = std::move(sentence.shown);
        }
        transfer.fileError = folder.error();
        return kOk;
    }
    if (transfer.offset > 0) {
        // Continued only as the file checked before the request: this
        // user's own regular file, never made here.
        platform::HeldFolder::OwnFileResult part = folder.OpenOwnFile(leaf, O_WRONLY, 0644, false);
        // A refused file is reported as EPERM through errno, which openError reads just below.
        if (part.refusal)
            errno = EPERM;
        transfer.fd = part.file.fd.release();
    } else {
        // Whatever stands under the name (a file or link someone else left)
        // is replaced by a new file of this run, never written through.
        folder.Remove(leaf);
        transfer.fd = folder.CreateFile(leaf, 0644).fd.release();
    }
    // The open's errno, before anything else may change it.
    const int openError = transfer.fd < 0 ? errno : 0;
    // Device and inode identify this file for DiscardPart; if fstat fails they stay 0, and
    // DiscardPart then removes nothing.
    struct stat made {};
    if (transfer.fd >= 0 && ::fstat(transfer.fd, &made) == 0) {
        transfer.partDevice = made.st_dev;
        transfer.partInode = made.st_ino;
    }
    transfer.partName = leaf;
    // The folder is kept whether or not the open worked, so later removal and the finished file's
    // naming use this same folder.
    transfer.folder = std::move(folder);
    if (transfer.fd < 0) {
        transfer.fileError = openError;
        return kOk;
    }
    if (transfer.offset > 0) {
        // The new bytes continue the file exactly at the offset asked for.
        if (::ftruncate(transfer.fd, static_cast<off_t>(transfer.offset)) != 0 ||
            ::lseek(transfer.fd, static_cast<off_t>(transfer.offset), SEEK_SET) < 0) {
            transfer.fileError = errno;
            return kOk;
        }
    }
    // written counts the bytes already in the file, so the sink is advanced once by the resumed
    // amount.
    transfer.written = transfer.offset;
    if (m_sink)
        m_sink->Advance(transfer.offset);
    return kOk;
}

// libcurl calls this once per header line, including those of redirects and interim answers, and
// returning bytes never aborts the transfer. For FTP each call is a server reply line, and a "213
// " reply carries the SIZE result, for example "213 1048576".
size_t DownloadSession::HeaderCallback(char *data, size_t size, size_t count, void *context) {
    auto *transfer = static_cast<Transfer *>(context);
    const size_t bytes = size * count;
    Response *response = transfer->response;
    if (!response)
        return bytes;
    std::string_view line(data, bytes);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    if (!transfer->Http()) {
        response->serverResponse.assign(line);
        if (line.size() > 4 && line.substr(0, 4) == "213 ")
            response->ftpSize = ParseDecimal64(line.substr(4));
        return bytes;
    }
    if (StartsWithNoCase(line, "HTTP/")) {
        // A new answer (after a redirect or an interim one): forget the last.
        *response = Response{};
        const std::size_t blank = line.find(' ');
        if (blank != std::string_view::npos) {
            // Takes the three characters after the first space, so "HTTP/1.1 206 Partial Content"
            // gives 206. An unparsable code leaves status 0.
            std::optional<uint64_t> status = ParseDecimal64(line.substr(blank + 1, 3));
            response->status = status && *status < 1000 ? static_cast<long>(*status) : 0;
        }
        return bytes;
    }
    if (line.empty()) {
        // A blank line ends a header block, but only a final answer (200 or above) marks the
        // headers done, so a "100 Continue" block does not.
        response->headersDone = response->status >= 200;
        return bytes;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos)
        return bytes;
    const std::string_view name = line.substr(0, colon);
    std::string_view value = line.substr(colon + 1);
    // Only leading blanks are trimmed; CR and LF were already removed from the end.
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    // Names match whole and without regard to case, so "content-length" matches but
    // "Content-Length-X" does not.
    auto is = [&name](std::string_view wanted) {
        return name.size() == wanted.size() && StartsWithNoCase(name, wanted);
    };
    if (is("Content-Length"))
        response->contentLength = ParseDecimal64(value);
    else if (is("Content-Range")) {
        response->contentRangeSeen = true;
        response->contentRange = ParseContentRange(value);
    } else if (is("WWW-Authenticate") && response->wwwAuthenticate.empty())
        response->wwwAuthenticate.assign(value);
    else if (is("Proxy-Authenticate") && response->proxyAuthenticate.empty())
        response->proxyAuthenticate.assign(value);
    return bytes;
}

// Receives body bytes with the session as context. Any return other than bytes makes libcurl abort
// with a write error, and PerformOnce then reports the reason kept in requestCode, fileError,
// overran or cancelledInLoop.
size_t DownloadSession::WriteCallback(char *data, size_t size, size_t count, void *context) {
    auto *session = static_cast<DownloadSession *>(context);
    Transfer &transfer = *session->m_current;
    const size_t bytes = size * count;
    // The first chunk brings the verdict, and a refused answer stores it, so no byte of an error
    // page reaches the file.
    if (!transfer.decided) {
        if (transfer.requestCode != 0 || transfer.cancelledInLoop)
            return 0;
        const uint32_t verdict = session->AcceptResponse(transfer, *transfer.response);
        if (verdict != kOk) {
            transfer.requestCode = verdict;
            return 0;
        }
    }
    if (transfer.cancelledInLoop || transfer.fileError != 0 || transfer.fd < 0)
        return 0;
    // For example, with answerEnd 200 and written 150, a 60-byte chunk exceeds the 50 bytes left
    // and is refused whole.
    if (transfer.answerEnd != 0 && bytes > transfer.answerEnd - transfer.written) {
        transfer.overran = true;
        return 0;
    }
    if (!platform::WriteFully(transfer.fd, data, bytes)) {
        transfer.fileError = errno;
        return 0;
    }
    transfer.written += bytes;
    if (session->m_sink)
        session->m_sink->Advance(bytes);
    // Blocking here inside the callback stops libcurl from reading more data while the download is
    // paused.
    session->WaitWhilePaused();
    if (session->IsCancelled()) {
        transfer.cancelledInLoop = true;
        return 0;
    }
    return bytes;
}

// libcurl calls this regularly even when no data moves, so a cancel is seen during a connect or a
// stall, and returning 1 aborts the transfer. cancelledInLoop is marked only once the answer was
// decided.
int DownloadSession::ProgressCallback(void *context, curl_off_t, curl_off_t, curl_off_t,
                                      curl_off_t) {
    auto *session = static_cast<DownloadSession *>(context);
    if (!session->IsCancelled())
        return 0;
    if (session->m_current && session->m_current->decided)
        session->m_current->cancelledInLoop = true;
    return 1;
}

} // namespace krv::setup
