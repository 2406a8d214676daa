// The download engine against real servers on 127.0.0.1: HTTP (cut,
// throttled, partial answers with and without a length, ignored ranges,
// credentials, a proxy), HTTPS with a certificate made here, and FTP with and
// without REST.
#include "download_session.h"

#include "credentials.h"
#include "local_servers.h"
#include "log.h"
#include "support_env.h"
#include "system.h"
#include "ui_dispatcher.h"

#include <setup_process.h>

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace krv::setup {
namespace {

using namespace download_code;
using test::LocalFtpServer;
using test::LocalHttpServer;
using test::PatternBytes;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

// Bound for every WaitUntil poll: a worker that never reaches the awaited state fails the test
// after ten seconds instead of hanging it.
constexpr auto kDeadline = std::chrono::seconds(10);

// Records what the engine tells its sink; cancels or pauses on request.
class RecordingSink : public ProgressSink {
  public:
    // The count of BeginItem calls lets the resume test show that continuing after a cut does not
    // start a second item.
    void BeginItem(uint64_t size, std::string_view name) override {
        std::lock_guard guard(m_lock);
        beganSize = size;
        beganName = name;
        ++beginCount;
    }
    void EndItem(int result) override {
        std::lock_guard guard(m_lock);
        endResults.push_back(result);
    }
    void SetStatus(const ProgressStatus &status) override {
        std::lock_guard guard(m_lock);
        statuses.push_back(status.downloadStatus);
    }
    // The running total drives cancelAfter. Once received reaches it, cancel is set, and the
    // worker sees it at its next IsCancelled call. With cancelAfter left at 0, it never cancels.
    void Advance(uint64_t amount) override {
        std::lock_guard guard(m_lock);
        advances.push_back(amount);
        received += amount;
        if (cancelAfter && received >= cancelAfter)
            cancel = true;
    }
    // No lock here: cancel, pause and the check counters are atomics, set by the test thread while
    // the worker reads them.
    bool IsCancelled() override {
        ++cancelChecks;
        return cancel;
    }
    bool IsPaused() override {
        if (pause)
            ++pausedChecks;
        return pause;
    }
    // Each reported code is appended, so tests can compare the whole list. The text is expected to
    // be empty in every call these tests provoke.
    void OnError(std::string_view text, uint32_t code) override {
        std::lock_guard guard(m_lock);
        EXPECT_TRUE(text.empty());
        errors.push_back(code);
    }
    // Locked read, because received is a plain integer that the worker keeps writing while a test
    // polls it.
    uint64_t Received() {
        std::lock_guard guard(m_lock);
        return received;
    }

    // The plain fields are read directly by the tests after Wait returns, when the worker no
    // longer writes them.
    std::mutex m_lock;
    uint64_t beganSize = 0;
    std::string beganName;
    int beginCount = 0;
    std::vector<int> endResults;
    std::vector<uint8_t> statuses;
    std::vector<uint64_t> advances;
    uint64_t received = 0;
    // Byte count at which Advance sets cancel; 0 disables it.
    uint64_t cancelAfter = 0;
    std::vector<uint32_t> errors;
    std::atomic<bool> cancel{false};
    std::atomic<bool> pause{false};
    std::atomic<int> cancelChecks{0};
    std::atomic<int> pausedChecks{0};
};

// Answers every prompt from a list; records the realms asked for.
class ScriptedPrompter : public CredentialsPrompter {
  public:
    // Answers come from the front of the list. The last one is never removed, so it repeats for
    // every later prompt; an empty list yields nullopt, as a cancelled prompt. For example,
    // answers {{"user","wrong",false}} serves all three prompts of the refused-credentials test.
    std::optional<CredentialsAnswer> Ask(const std::string &host, const std::string &realm,
                                         QObject *) override {
        std::lock_guard guard(m_lock);
        hosts.push_back(host);
        realms.push_back(realm);
        if (answers.empty())
            return std::nullopt;
        CredentialsAnswer answer = answers.front();
        if (answers.size() > 1)
            answers.erase(answers.begin());
        return answer;
    }
    std::mutex m_lock;
    std::vector<CredentialsAnswer> answers;
    std::vector<std::string> hosts;
    std::vector<std::string> realms;
};

// Polls the condition every 2 ms and gives up once kDeadline has passed, returning false so the
// caller's ASSERT fails instead of blocking.
template <typename Condition> bool WaitUntil(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + kDeadline;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A port nothing listens on (bound, then closed again).
uint16_t ClosedPort() {
    // The zeroed address has port 0, so bind lets the kernel choose a free loopback port, and
    // getsockname reads which one. Closing the socket leaves that port with nothing listening, so
    // connecting to it is refused.
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    close(fd);
    return ntohs(address.sin_port);
}

// stat follows symbolic links, so a link whose target is missing reads as absent.
bool Exists(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
}

class DownloadTest : public ::testing::Test {
  protected:
    // One HTTP server serves every test of the suite. Its Log only grows, so tests note its size
    // before a download and inspect only the entries added after it.
    static void SetUpTestSuite() {
        s_http = new LocalHttpServer;
        ASSERT_TRUE(s_http->Start({})) << s_http->Error();
    }
    static void TearDownTestSuite() {
        delete s_http;
        s_http = nullptr;
    }
    void SetUp() override {
        // Requests to 127.0.0.1 never go to a proxy of the machine.
        for (const char *name : {"http_proxy", "https_proxy", "ftp_proxy", "all_proxy",
                                 "HTTPS_PROXY", "FTP_PROXY", "ALL_PROXY"})
            m_env.Unset(name);
        // The prompter starts with no answers, so an unscripted prompt returns nullopt, and tests
        // can check that realms stayed empty.
        m_provider.SetPrompter(m_prompter);
    }
    // Runs one download to its end; the result code.
    uint32_t Download(const std::string &url, const std::string &target,
                      DownloadSession *session = nullptr) {
        // Without a caller's session, a fresh one uses the fixture's provider, folder, sink and
        // messages. `own` is constructed either way, but only `used` is started.
        DownloadSession own(&m_provider, m_dir.path(), &m_sink, m_messages);
        DownloadSession &used = session ? *session : own;
        // A zero from Start only means the worker was launched. The download's result is what Wait
        // returns after blocking until the worker ends.
        EXPECT_EQ(used.Start(url, target, nullptr, true, std::string(), false), 0u);
        return used.Wait();
    }
    std::string Path(const std::string &name) const { return m_dir.path() + "/" + name; }

    static LocalHttpServer *s_http;
    test::ScopedEnv m_env;
    TempDir m_dir{"dl"};
    RecordingSink m_sink;
    CredentialProvider m_provider;
    // Shared with m_provider in SetUp, so scripting answers here changes what every download of
    // the test is told.
    std::shared_ptr<ScriptedPrompter> m_prompter = std::make_shared<ScriptedPrompter>();
    // Boxes a download shows are the test's (none is expected unless a test
    // scripts its own).
    SetupMessages m_messages{std::make_shared<ScriptedMessageBoxes>()};
};
LocalHttpServer *DownloadTest::s_http = nullptr;

TEST(DownloadNames, LocalPathAndRealmAndRanges) {
    struct Row {
        const char *url, *target, *folder, *expected;
    };
    const Row rows[] = {
        {"http://h/a/setup.exe", "/abs/x.bin", "/dl", "/abs/x.bin"},
        {"http://h/a/setup.exe", "D:\\x.exe", "/dl", "D:\\x.exe"},
        {"http://h/a/setup.exe", "sub\\y.exe", "/dl", "/dl/sub\\y.exe"},
        {"http://h/a/setup.exe", "sub/y.exe", "", "sub/y.exe"},
        {"http://h/a/setup.exe", "", "/dl/", "/dl/setup.pxu"},
        {"http://h/a/dir/", "", "/dl", "/dl/dir.pxu"},
        {"http://h/get.php?id=1", "", "/dl", "/dl/get.pxu"},
        {"http://h/files/?name=tool.msi&x=1", "", "/dl", "/dl/tool.pxu"},
        {"ftp://h/pub/f.zip;type=i", "", "/dl", "/dl/f.pxu"},
        {"http://h/a/we%3Fird", "", "/dl", "/dl/we%3Fird.pxu"},
        {"not a url", "", "/dl", ""},
    };
    for (const Row &row : rows)
        EXPECT_EQ(LocalFileNameFromUrl(row.url, row.target, row.folder), row.expected) << row.url;

    struct RealmRow {
        const char *header, *realm;
    };
    // The parameter name matches case-insensitively ("REALM") and the quotes are optional. A value
    // with an unterminated quote, a missing realm and an empty header all give an empty realm.
    const RealmRow realms[] = {
        {"Basic realm=\"Files\"", "Files"},
        {"Basic REALM=Plain", "Plain"},
        {"Digest nonce=\"1\", realm=\"Late\"", ""}, // not trimmed: " realm" never matches
        {"Digest nonce=\"1\",realm=\"Second\"", "Second"},
        {"Basic", ""},
        {"", ""},
        {"Basic realm=\"", ""},
    };
    for (const RealmRow &row : realms)
        EXPECT_EQ(ParseAuthRealm(row.header), row.realm) << row.header;

    struct RangeRow {
        const char *value;
        std::optional<ContentRange> range;
    };
    // All values are 64-bit: the first row resumes at 5 GiB. A "*" total leaves total empty. A
    // missing first-last part, last below first, last not below total (0-99/99), a missing total,
    // an extra "/" and a last of UINT64_MAX are all rejected.
    const RangeRow ranges[] = {
        {"bytes 5368709120-5368713215/5368713216",
         ContentRange{5368709120, 5368713215, 5368713216}},
        {"Bytes 0-0/*", ContentRange{0, 0, std::nullopt}},
        {"bytes */100", std::nullopt},
        {"bytes 10-9/100", std::nullopt},
        {"bytes 0-99/99", std::nullopt},
        {"bytes 0-99", std::nullopt},
        {"bytes 0-18446744073709551615/*", std::nullopt},
        {"bytes 0-1/2/3", std::nullopt},
    };
    for (const RangeRow &row : ranges) {
        const std::optional<ContentRange> range = ParseContentRange(row.value);
        ASSERT_EQ(range.has_value(), row.range.has_value()) << row.value;
        if (range) {
            EXPECT_EQ(range->first, row.range->first) << row.value;
            EXPECT_EQ(range->last, row.range->last) << row.value;
            EXPECT_EQ(range->total, row.range->total) << row.value;
        }
    }
    // Surrounding spaces are accepted and UINT64_MAX parses, but one more overflows and yields
    // nullopt, as do trailing non-digits.
    EXPECT_EQ(ParseDecimal64(" 18446744073709551615 "), UINT64_MAX);
    EXPECT_EQ(ParseDecimal64("18446744073709551616"), std::nullopt);
    EXPECT_EQ(ParseDecimal64("12x"), std::nullopt);
}

// The same curl code can map to different numbers: CURLE_PARTIAL_FILE depends on whether the
// transfer was FTP, and a failed peer verification is told apart by curl's error text.
TEST(DownloadCodes, CurlResultsMapToInternetNumbers) {
    struct Row {
        CURLcode curl;
        const char *text;
        bool ftp;
        uint32_t code;
    };
    const Row rows[] = {
        {CURLE_COULDNT_CONNECT, "", false, kCannotConnect},
        {CURLE_COULDNT_RESOLVE_HOST, "", false, kNameNotResolved},
        {CURLE_PARTIAL_FILE, "", false, kConnectionAborted},
        {CURLE_PARTIAL_FILE, "", true, kFtpTransferShort},
        {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: self-signed certificate", false,
         kCertificateAuthorityInvalid},
        {CURLE_PEER_FAILED_VERIFICATION, "SSL certificate problem: certificate has expired", false,
         kCertificateDateInvalid},
        {CURLE_PEER_FAILED_VERIFICATION, "no alternative certificate subject name matches", false,
         kCertificateNameInvalid},
        {CURLE_ABORTED_BY_CALLBACK, "", false, kCancelled},
        {CURLE_LOGIN_DENIED, "", true, kLoginFailure},
    };
    for (const Row &row : rows)
        EXPECT_EQ(FromCurl(row.curl, row.text, row.ftp), row.code) << row.curl;
}

// Every result the engine can end with reads as words in the log and the
// boxes, with its number beside them.
TEST(DownloadCodes, EveryResultHasATextBesideItsNumber) {
    // Each code the engine can finish with; each one must have both a log text and an interface
    // text.
    const uint32_t codes[] = {kNoLocalPath,
                              kCancelled,
                              kFtpTransferShort,
                              kResumeBeyondEnd,
                              kAuthRequired,
                              kNotModified,
                              kForbidden,
                              kNotFound,
                              kServerErrorStatus,
                              kUnknownScheme,
                              kNotEnoughMemory,
                              kTimeout,
                              kExtendedError,
                              kInternalError,
                              kInvalidUrl,
                              kUnrecognizedScheme,
                              kNameNotResolved,
                              kLoginFailure,
                              kCannotConnect,
                              kConnectionAborted,
                              kConnectionReset,
                              kCertificateDateInvalid,
                              kCertificateNameInvalid,
                              kCertificateAuthorityInvalid,
                              kInvalidServerResponse,
                              kRedirectFailed,
                              kSecureChannelError,
                              kNotConnected};
    for (const uint32_t code : codes) {
        const std::string text = GetInternetErrorText(code);
        char number[16];
        // Codes at or above 0xE0000000 are expected as "(0x" plus eight hex digits, and smaller
        // ones in decimal. A code of 5, for example, must end in " (5)".
        std::snprintf(number, sizeof number, code >= 0xE0000000u ? "(0x%08X)" : "(%u)", code);
        EXPECT_TRUE(text.ends_with(std::string(" ") + number)) << text;
        // The text must be more than ten characters longer than its number, so a bare number with
        // a short stub fails.
        EXPECT_GT(text.size(), std::strlen(number) + 10) << text;
        // A window speaks the interface's language (Russian here).
        const std::string shown = GetUiErrorText(code);
        EXPECT_TRUE(shown.ends_with(std::string(" ") + number)) << shown;
        // The log text and the window text must differ, since the window uses the interface
        // language.
        EXPECT_NE(shown, text);
    }
    // A scheme the engine does not speak (file://, news://) is not a missing
    // file, and missing memory is not a bad program.
    EXPECT_NE(GetInternetErrorText(kUnknownScheme).find("scheme"), std::string::npos);
    EXPECT_NE(GetInternetErrorText(kNotEnoughMemory).find("memory"), std::string::npos);
}

// One download per answer the server can give; the file and the sink are
// checked byte for byte.
TEST_F(DownloadTest, HttpAnswersTable) {
    struct Row {
        const char *name;
        std::string path;
        uint64_t partBytes; // pattern bytes already in the ".part" file
        uint32_t code;
        uint64_t fileSize;     // expected final file (0: no file)
        const char *rangeSent; // Range of the first request ("-": none)
        uint64_t firstAdvance; // the bytes already there
        uint32_t reported;     // the code OnError heard (0: none)
    };
    // Short aliases keep the rows on one line each.
    constexpr uint32_t kErrorPage = kServerErrorStatus;
    constexpr uint32_t kBadAnswer = kInvalidServerResponse;
    // The query of each path asks the local server for the behaviour named in its row. For
    // example, in "resumed" the ".part" file holds 1000 pattern bytes, the first request carries
    // Range bytes=1000-, the first Advance reports those 1000 kept bytes, and the result is the
    // 100000-byte pattern. In "range ignored restarts" the whole body comes back, so the first
    // Advance is 0 and the part is replaced.
    const Row rows[] = {
        {"whole", "/gen/100000", 0, kOk, 100000, "-", 0, 0},
        {"resumed", "/gen/100000", 1000, kOk, 100000, "bytes=1000-", 1000, 0},
        {"range ignored restarts", "/gen/3000?range=ignore", 1000, kOk, 3000, "bytes=1000-", 0, 0},
        {"206, no length", "/gen/3000?range=nolength", 1000, kOk, 3000, "bytes=1000-", 1000, 0},
        {"whole file for a range at its end", "/gen/1000?range=ignore", 1000, kOk, 1000,
         "bytes=1000-", 0, 0},
        {"416 drops the part", "/gen/1000", 1000, kOk, 1000, "bytes=1000-", 0, 0},
        {"part larger than the file", "/gen/60", 100, kOk, 60, "bytes=100-", 0, 0},
        {"206 without Content-Range restarts", "/gen/3000?crange=none", 1000, kOk, 3000,
         "bytes=1000-", 0, 0},
        {"206 shorter than asked is continued", "/gen/3000?span=700", 1000, kOk, 3000,
         "bytes=1000-", 1000, 0},
        {"206 of unknown total", "/gen/3000?crange=bytes%201000-2999/*", 1000, kOk, 3000,
         "bytes=1000-", 1000, 0},
        {"206 elsewhere", "/gen/3000?shift=5", 1000, kBadAnswer, 0, "bytes=1000-", 0, kBadAnswer},
        // The same with a range as long as its body: only the start tells.
        {"206 elsewhere, length agreeing", "/gen/3000?crange=bytes%201005-3004/3005", 1000,
         kBadAnswer, 0, "bytes=1000-", 0, kBadAnswer},
        {"206 range shorter than its body", "/gen/3000?crange=bytes%201000-1999/3000", 1000,
         kBadAnswer, 0, "bytes=1000-", 0, kBadAnswer},
        {"206 range past its total", "/gen/3000?crange=bytes%201000-2999/2000", 1000, kBadAnswer, 0,
         "bytes=1000-", 0, kBadAnswer},
        {"206 total the server never sends", "/gen/3000?claim=5000", 1000, kBadAnswer, 0,
         "bytes=1000-", 0, kBadAnswer},
        {"206 body past its range", "/gen/3000?range=nolength&crange=bytes%201000-1999/*", 1000,
         kBadAnswer, 0, "bytes=1000-", 0, kBadAnswer},
        {"cut and continued", "/gen/200000?cut=70000&chunk=10000", 0, kOk, 200000, "-", 0, 0},
        {"cut, all again", "/gen/200000?cut=70000&range=ignore", 0, kTimeout, 0, "-", 0, kTimeout},
        {"no length", "/gen/5000?nolength=1", 0, kOk, 5000, "-", 0, 0},
        {"redirect", "/redirect?to=/gen/2000", 0, kOk, 2000, "-", 0, 0},
        {"404", "/gen/10?status=404", 0, kNotFound, 0, "-", 0, kNotFound},
        {"410", "/gen/10?status=410", 0, kNotFound, 0, "-", 0, kNotFound},
        {"403", "/gen/10?status=403", 0, kForbidden, 0, "-", 0, kForbidden},
        {"304", "/gen/10?status=304", 0, kNotModified, 0, "-", 0, 0},
        {"302 without Location", "/gen/10?status=302", 0, kErrorPage, 0, "-", 0, kErrorPage},
        {"300", "/gen/10?status=300", 0, kErrorPage, 0, "-", 0, kErrorPage},
        {"error page", "/gen/10?status=500", 0, kErrorPage, 0, "-", 0, kErrorPage},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // A separate target for each row keeps one row's leftover ".part" file from being resumed
        // by another.
        const std::string target = "f" + std::to_string(index++) + ".bin";
        if (row.partBytes)
            WriteFile(Path(target + ".part"), PatternBytes(0, row.partBytes));
        // Only this row's first request is checked for its Range value, "-" meaning the log shows
        // "range=-", i.e. no Range was sent.
        const std::size_t logBefore = s_http->Log().size();
        RecordingSink sink;
        DownloadSession session(&m_provider, m_dir.path(), &sink, m_messages);
        ASSERT_EQ(session.Start(s_http->Url(row.path), target, nullptr, true, std::string(), false),
                  0u);
        EXPECT_EQ(session.Wait(), row.code);
        EXPECT_EQ(session.GetErrorCode(), row.code);
        // A failure row reports exactly one OnError with its code. Successes and the 304 row
        // report none, even though 304 ends with kNotModified.
        EXPECT_EQ(sink.errors,
                  row.reported ? std::vector<uint32_t>{row.reported} : std::vector<uint32_t>{});
        // On success the ".part" file is gone, EndItem was called once with 1, and the first
        // Advance equals the bytes kept from the part.
        if (row.fileSize) {
            EXPECT_EQ(ReadFile(Path(target)), PatternBytes(0, row.fileSize));
            EXPECT_FALSE(Exists(Path(target + ".part")));
            EXPECT_EQ(sink.endResults, std::vector<int>{1});
            // UINT64_MAX stands in for "no Advance at all", so an empty list cannot match an
            // expected 0.
            EXPECT_EQ(sink.advances.empty() ? UINT64_MAX : sink.advances.front(), row.firstAdvance);
            EXPECT_EQ(sink.received, row.fileSize);
            EXPECT_EQ(sink.beganName, Path(target));
        } else {
            EXPECT_FALSE(Exists(Path(target)));
            EXPECT_TRUE(sink.endResults.empty());
        }
        const std::vector<std::string> log = s_http->Log();
        ASSERT_GT(log.size(), logBefore);
        EXPECT_NE(log[logBefore].find(std::string("range=") + row.rangeSent), std::string::npos)
            << log[logBefore];
    }
}

// A ".part" file is continued only when nobody else can have written it;
// any other is replaced by a file of this run, and what stood there (another
// user's file, a link's target) is never written.
TEST_F(DownloadTest, PartFileIsContinuedOnlyWhenItIsTheRunsOwn) {
    // Giving a file to another owner needs root, so without it the "theirs" row is skipped.
    const bool root = ::geteuid() == 0;
    struct Row {
        const char *what;
        mode_t folderMode;
        const char *kind; // "own", "theirs", "link"
        bool resumed;
    } rows[] = {
        {"own, private folder", 0700, "own", true},
        {"own, in a sticky folder others may write", 01777, "own", false},
        {"another user's", 0755, "theirs", false},
        {"a link", 0755, "link", false},
    };
    int n = 0;
    for (const Row &row : rows) {
        if (!root && std::string(row.kind) == "theirs")
            continue; // only root can give a file away
        SCOPED_TRACE(row.what);
        // Each row uses its own folder, so one row's folder mode cannot affect another row.
        const std::string folder = Path("part" + std::to_string(++n));
        ::mkdir(folder.c_str(), 0700);
        const std::string part = folder + "/f.bin.part";
        // What stood there before, seen through a name of its own.
        const std::string kept = Path("kept" + std::to_string(n));
        // "planted" marks content that must survive. The link row points the ".part" name at it,
        // and the "theirs" row gives the foreign part a second name through a hard link.
        WriteFile(kept, "planted");
        if (std::string(row.kind) == "link") {
            ASSERT_EQ(::symlink(kept.c_str(), part.c_str()), 0);
        } else {
            // The own part holds the first 1000 pattern bytes. A resume is visible as
            // range=bytes=1000- and still ends in a correct file; the other kinds hold text that
            // must not be continued.
            WriteFile(part, std::string(row.kind) == "own" ? PatternBytes(0, 1000) : "planted");
            if (std::string(row.kind) == "theirs") {
                ASSERT_EQ(::chown(part.c_str(), 65534, 65534), 0);
                ASSERT_EQ(::link(part.c_str(), (kept + ".theirs").c_str()), 0);
            }
        }
        ::chmod(folder.c_str(), row.folderMode);
        const std::size_t logBefore = s_http->Log().size();
        ASSERT_EQ(Download(s_http->Url("/gen/3000"), folder + "/f.bin"), kOk);
        EXPECT_TRUE(ReadFile(folder + "/f.bin") == PatternBytes(0, 3000));
        struct stat info {};
        ASSERT_EQ(::lstat((folder + "/f.bin").c_str(), &info), 0);
        // lstat rather than stat: the final name must be a regular entry of the running user, not
        // a link to something else.
        EXPECT_EQ(info.st_uid, ::geteuid());
        const std::vector<std::string> log = s_http->Log();
        ASSERT_GT(log.size(), logBefore);
        EXPECT_EQ(log[logBefore].find("range=bytes=1000-") != std::string::npos, row.resumed)
            << log[logBefore];
        EXPECT_EQ(ReadFile(kept), "planted");
        if (std::string(row.kind) == "theirs") {
            EXPECT_EQ(ReadFile(kept + ".theirs"), "planted");
        }
    }
}

TEST_F(DownloadTest, ResumeAfterCutAsksForTheMissingBytesOnly) {
    const std::size_t logBefore = s_http->Log().size();
    EXPECT_EQ(Download(s_http->Url("/gen/300000?cut=120000"), "cut.bin"), kOk);
    EXPECT_EQ(ReadFile(Path("cut.bin")), PatternBytes(0, 300000));
    const std::vector<std::string> log = s_http->Log();
    // Exactly two requests: the one that was cut, then one asking only for the bytes from 120000
    // on.
    ASSERT_EQ(log.size(), logBefore + 2);
    EXPECT_NE(log[logBefore + 1].find("range=bytes=120000-"), std::string::npos);
    EXPECT_EQ(m_sink.beganSize, 300000u);
    EXPECT_EQ(m_sink.beginCount, 1); // the continuation is not a new item
    // The continuation's request reports no status of its own.
    EXPECT_EQ(m_sink.statuses, (std::vector<uint8_t>{1, 2}));
}

TEST_F(DownloadTest, FiveGibibyteFileResumesWithSixtyFourBitOffsets) {
    const uint64_t have = 5ull << 30; // a sparse ".part" file: no disk used
    const uint64_t size = have + 4096;
    const std::string part = Path("big.bin.part");
    { std::ofstream create(part); }
    // truncate extends the empty file to 5 GiB (5368709120 bytes), the offset the final request's
    // Range must carry.
    ASSERT_EQ(truncate(part.c_str(), static_cast<off_t>(have)), 0);
    EXPECT_EQ(Download(s_http->Url("/gen/" + std::to_string(size)), "big.bin"), kOk);
    EXPECT_EQ(m_sink.beganSize, size);
    ASSERT_FALSE(m_sink.advances.empty());
    EXPECT_EQ(m_sink.advances.front(), have);
    struct stat info {};
    ASSERT_EQ(stat(Path("big.bin").c_str(), &info), 0);
    EXPECT_EQ(static_cast<uint64_t>(info.st_size), size);
    std::ifstream file(Path("big.bin"), std::ios::binary);
    // Only the last 4096 bytes are compared. PatternBytes(have, 4096) is the pattern as it runs
    // from that offset.
    file.seekg(static_cast<std::streamoff>(have));
    std::string tail(4096, '\0');
    file.read(tail.data(), 4096);
    EXPECT_EQ(tail, PatternBytes(have, 4096));
    EXPECT_NE(s_http->Log().back().find("range=bytes=5368709120-"), std::string::npos);
    unlink(Path("big.bin").c_str());
}

TEST_F(DownloadTest, CancelKeepsThePartFileAndTheNextStartContinues) {
    // Throttling and small chunks slow the transfer, so the cancel at 40000 bytes lands well
    // before the end.
    const std::string url = s_http->Url("/gen/400000?throttle=20&chunk=20000");
    m_sink.cancelAfter = 40000;
    EXPECT_EQ(Download(url, "c.bin"), kOk); // cancelled in the read loop: 0
    EXPECT_FALSE(Exists(Path("c.bin")));
    const std::string part = ReadFile(Path("c.bin.part"));
    // The part holds at least the bytes that triggered the cancel, fewer than the whole file, and
    // is an exact prefix of the pattern.
    ASSERT_GE(part.size(), 40000u);
    EXPECT_LT(part.size(), 400000u);
    EXPECT_EQ(part, PatternBytes(0, part.size()));
    EXPECT_TRUE(m_sink.errors.empty());

    RecordingSink again;
    DownloadSession session(&m_provider, m_dir.path(), &again, m_messages);
    ASSERT_EQ(session.Start(s_http->Url("/gen/400000"), "c.bin", nullptr, true, {}, false), 0u);
    EXPECT_EQ(session.Wait(), kOk);
    // A new session starts from the part's size: its first Advance reports those kept bytes.
    EXPECT_EQ(again.advances.front(), part.size());
    EXPECT_EQ(ReadFile(Path("c.bin")), PatternBytes(0, 400000));
}

// A stop signal to the setup while it downloads (no program of its own
// running): the download ends as a cancelled one, told to the sink (a
// window waiting for its end), and what it fetched goes instead of staying
// for a resume. The stop comes in the middle of the transfer, or after the
// server cut it and went away, while the engine waits to try again. In a
// child process: a stop stays for the rest of the process.
TEST_F(DownloadTest, StopSignalCancelsAndDropsThePartFile) {
    for (const bool duringRetry : {false, true}) {
        SCOPED_TRACE(duringRetry ? "stop while a cut transfer waits to resume" : "stop mid-way");
        // The child returns a distinct number for each failure: 5 when its own server did not
        // start, 2 when Start failed, 4 for a wrong result, 6 for wrong errors and 3 when the
        // signal was not seen.
        const int status = test::StatusOfChild([&] {
            // Installed before anything raises SIGTERM. The test asserts the child exits normally,
            // so the signal must be recorded rather than end the child.
            platform::ForwardTerminationSignals();
            // A server of its own, which goes once it has cut the transfer.
            LocalHttpServer cutting;
            if (duringRetry && !cutting.Start({}))
                return 5;
            const std::string url = duringRetry
                                        ? cutting.Url("/gen/400000?cut=40000&chunk=20000")
                                        : s_http->Url("/gen/400000?throttle=20&chunk=20000");
            // Mid-way, SIGTERM is raised once 40000 bytes have arrived. In the retry case that
            // moment instead stops the cutting server, and SIGTERM is raised on the third IsPaused
            // call after the server's Port reads zero.
            struct StoppingSink : RecordingSink {
                void Advance(uint64_t amount) override {
                    RecordingSink::Advance(amount);
                    if (Received() >= 40000 && !stopped) {
                        if (server) {
                            server->Stop();
                            return;
                        }
                        stopped = true;
                        ::raise(SIGTERM);
                    }
                }
                // Asked in the wait before another try.
                bool IsPaused() override {
                    if (server && !server->Port() && !stopped && ++waits > 2) {
                        stopped = true;
                        ::raise(SIGTERM);
                    }
                    return false;
                }
                LocalHttpServer *server = nullptr;
                int waits = 0;
                std::atomic<bool> stopped{false};
            } sink;
            if (duringRetry)
                sink.server = &cutting;
            DownloadSession session(&m_provider, m_dir.path(), &sink, m_messages);
            // A short retry wait keeps the retry case quick.
            session.SetRetryWait(std::chrono::milliseconds(200));
            if (session.Start(url, "s.bin", nullptr, true, {}, false) != 0)
                return 2;
            // Not a success: the file it would stand for is gone.
            if (session.Wait() != kCancelled)
                return 4;
            if (sink.errors != std::vector<uint32_t>{kCancelled})
                return 6;
            return platform::TerminationSignal() == SIGTERM && sink.stopped ? 0 : 3;
        });
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Neither the part nor the final file may remain, in either case.
        EXPECT_FALSE(Exists(Path("s.bin.part")));
        EXPECT_FALSE(Exists(Path("s.bin")));
    }
}

// A stop signal while a download waits for the user's answer (a doubtful
// certificate, a password): nothing checks the stop until the answer comes,
// so the setup ends at once, as it does outside a download.
TEST_F(DownloadTest, StopSignalWhileTheUserIsAskedEndsTheProcess) {
    std::string cert, key;
    ASSERT_TRUE(test::MakeTestCertificate(m_dir.path(), cert, key));
    LocalHttpServer secure;
    ASSERT_TRUE(secure.Start({"", cert, key})) << secure.Error();
    // Raises SIGTERM and then answers, so the process must already have ended before the answer is
    // used.
    struct StoppingPrompter : CredentialsPrompter {
        std::optional<CredentialsAnswer> Ask(const std::string &, const std::string &,
                                             QObject *) override {
            ::raise(SIGTERM);
            return CredentialsAnswer{"user", "secret", false};
        }
    };
    const std::pair<const char *, std::string> rows[] = {
        {"certificate question", secure.Url("/gen/5000")},
        {"credentials prompt", s_http->Url("/gen/2000?auth=Files")},
    };
    for (const auto &[what, url] : rows) {
        const int status = test::StatusOfChild([&] {
            platform::ForwardTerminationSignals();
            m_provider.SetPrompter(std::make_shared<StoppingPrompter>());
            DownloadSession session(&m_provider, m_dir.path(), &m_sink, m_messages);
            // The certificate question does the same for the HTTPS row.
            session.SetCertificateQuestion([](const std::string &, uint32_t) {
                ::raise(SIGTERM);
                return true;
            });
            if (session.Start(url, "q.bin", nullptr, true, {}, false) == 0)
                session.Wait();
            // Reaching this return means the process outlived the signal, which the parent counts
            // as a failure.
            return 3;
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << what << " " << status;
    }
}

TEST_F(DownloadTest, PauseHoldsTheTransferUntilResumed) {
    // Pause is set before Start, so the worker is held after its first bytes.
    m_sink.pause = true;
    DownloadSession session(&m_provider, m_dir.path(), &m_sink, m_messages);
    ASSERT_EQ(session.Start(s_http->Url("/gen/300000?chunk=50000&throttle=5"), "p.bin", nullptr,
                            true, {}, false),
              0u);
    // Paused after the first bytes: the worker keeps asking and nothing more
    // arrives.
    ASSERT_TRUE(WaitUntil([&] { return m_sink.pausedChecks >= 20; }));
    // What arrived while paused must be less than the whole file, and the session must still be
    // running.
    const uint64_t held = m_sink.Received();
    EXPECT_LT(held, 300000u);
    EXPECT_TRUE(session.IsRunning());
    // Clearing the flag lets the held worker go on to a complete file.
    m_sink.pause = false;
    EXPECT_EQ(session.Wait(), kOk);
    EXPECT_EQ(ReadFile(Path("p.bin")), PatternBytes(0, 300000));
}

TEST_F(DownloadTest, CredentialsAskedOncePerRealmAndRemembered) {
    // One answer, with remember set. The second download uses the stored credentials, so only one
    // realm is ever asked for.
    m_prompter->answers = {{"user", "secret", true}};
    const std::string url = s_http->Url("/gen/2000?auth=Files");
    EXPECT_EQ(Download(url, "a1.bin"), kOk);
    EXPECT_EQ(Download(url, "a2.bin"), kOk);
    EXPECT_EQ(ReadFile(Path("a2.bin")), PatternBytes(0, 2000));
    EXPECT_EQ(m_prompter->realms, std::vector<std::string>{"Files"});
    EXPECT_EQ(m_prompter->hosts, std::vector<std::string>{"127.0.0.1"});
    // Start, prompt opening, prompt closed, answered; for each download.
    EXPECT_EQ(m_sink.statuses, (std::vector<uint8_t>{1, 5, 4, 2, 1, 5, 4, 2}));
}

TEST_F(DownloadTest, RefusedCredentialsAreBoundedAndSilentNeverPrompts) {
    // The wrong password is not remembered, and the prompter repeats it for every prompt. The
    // session gives up after three prompts with kAuthRequired, reported once.
    m_prompter->answers = {{"user", "wrong", false}};
    const std::string url = s_http->Url("/gen/2000?auth=Files");
    EXPECT_EQ(Download(url, "w.bin"), kAuthRequired);
    EXPECT_EQ(m_prompter->realms.size(), 3u);
    EXPECT_EQ(m_sink.errors, std::vector<uint32_t>{kAuthRequired});

    m_prompter->realms.clear();
    // A silent provider never reaches the prompter, even though it still has an answer to give.
    m_provider.SetSilent(true);
    EXPECT_EQ(Download(url, "s.bin"), kAuthRequired);
    EXPECT_TRUE(m_prompter->realms.empty());
    // Without a provider nothing is asked either.
    DownloadSession bare(nullptr, m_dir.path(), nullptr, m_messages);
    // A session without a provider and without a sink still ends with the credentials code.
    EXPECT_EQ(Download(url, "n.bin", &bare), kAuthRequired);
}

TEST_F(DownloadTest, ProxyAskingForCredentials) {
    // The proxy is started with the realm "Gate". Its log shows a first request without proxy
    // credentials and a second one with them.
    LocalHttpServer proxy;
    ASSERT_TRUE(proxy.Start({"Gate", "", ""})) << proxy.Error();
    m_prompter->answers = {{"proxy", "pass", false}};
    DownloadSession session(&m_provider, m_dir.path(), &m_sink, m_messages);
    session.SetProxy("127.0.0.1:" + std::to_string(proxy.Port()));
    EXPECT_EQ(Download("http://127.0.0.1:9/gen/3000", "x.bin", &session), kOk);
    EXPECT_EQ(ReadFile(Path("x.bin")), PatternBytes(0, 3000));
    EXPECT_EQ(m_prompter->realms, std::vector<std::string>{"Gate"});
    const std::vector<std::string> log = proxy.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_NE(log[0].find("proxyauth=0"), std::string::npos);
    EXPECT_NE(log[1].find("proxyauth=1"), std::string::npos);
}

TEST_F(DownloadTest, UnreachableServerIsTriedAgainAndCancelEndsTheWait) {
    // A port nothing listens on, so every connection attempt is refused.
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/f";
    DownloadSession quick(&m_provider, m_dir.path(), &m_sink, m_messages);
    // Two retries, 20 ms apart, keep the first part quick. The session still ends with
    // kCannotConnect, reported once.
    quick.SetRetryCount(2);
    quick.SetRetryWait(std::chrono::milliseconds(20));
    EXPECT_EQ(Download(url, "u.bin", &quick), kCannotConnect);
    EXPECT_EQ(m_sink.errors, std::vector<uint32_t>{kCannotConnect});

    RecordingSink sink;
    DownloadSession slow(&m_provider, m_dir.path(), &sink, m_messages);
    ASSERT_EQ(slow.Start(url, "u.bin", nullptr, true, {}, false), 0u);
    // With the default retry settings, the test waits until the worker has checked for a cancel
    // three times. Setting the flag then ends it with kCancelled, and nothing is reported to
    // OnError.
    ASSERT_TRUE(WaitUntil([&] { return sink.cancelChecks >= 3; }));
    sink.cancel = true;
    EXPECT_EQ(slow.Wait(), kCancelled);
    EXPECT_TRUE(sink.errors.empty());
}

// The owner of a download (a page, a dialog) is destroyed on the interface
// thread while the worker waits for that thread: for a prompt, or for a
// sink that asks a window. The destructor must serve it, not wait for itself.
TEST_F(DownloadTest, DestroyedOnTheInterfaceThreadWhileTheWorkerWaitsForIt) {
    // The session's worker reaches the interface thread through qApp, so a core application has to
    // exist; this thread is that interface thread.
    int argc = 1;
    char name[] = "downloads";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    class InterfacePrompter : public CredentialsPrompter {
      public:
        std::optional<CredentialsAnswer> Ask(const std::string &, const std::string &,
                                             QObject *) override {
            asked = true;
            return UiDispatcher::Ask(qApp, [] {
                return std::optional<CredentialsAnswer>(CredentialsAnswer{"user", "secret", false});
            });
        }
        std::atomic<bool> asked{false};
    };
    auto prompter = std::make_shared<InterfacePrompter>();
    m_provider.SetPrompter(prompter);
    {
        // The session is destroyed at the end of this block while its worker is blocked in
        // UiDispatcher::Ask, waiting for this thread. No event loop runs here, so only the
        // destructor can serve that request and let the worker end.
        DownloadSession session(&m_provider, m_dir.path(), &m_sink, m_messages);
        ASSERT_EQ(
            session.Start(s_http->Url("/gen/2000?auth=Files"), "p.bin", nullptr, true, {}, false),
            0u);
        ASSERT_TRUE(WaitUntil([&] { return prompter->asked.load(); }));
    }
    // The stopped download leaves no final file and reports no error.
    EXPECT_FALSE(Exists(Path("p.bin"))) << "a stopped download never completes";
    EXPECT_TRUE(m_sink.errors.empty());

    // Stopped before a prompt would open: nothing is asked at all.
    prompter->asked = false;
    {
        DownloadSession session(&m_provider, m_dir.path(), &m_sink, m_messages);
        // Cancel is set before Start. The worker stops before any prompt opens, so the prompter is
        // never asked and Wait returns kCancelled.
        m_sink.cancel = true;
        ASSERT_EQ(
            session.Start(s_http->Url("/gen/2000?auth=Files"), "q.bin", nullptr, true, {}, false),
            0u);
        EXPECT_EQ(session.Wait(), kCancelled);
    }
    EXPECT_FALSE(prompter->asked.load());
}

TEST_F(DownloadTest, RenameOverAFolderFailsAndKeepsThePartFile) {
    // Writing "taken/inside" makes "taken" a folder. The final rename onto it fails with EISDIR,
    // which becomes the result and the reported code, while the complete ".part" file stays.
    WriteFile(Path("taken/inside"), "x");
    EXPECT_EQ(Download(s_http->Url("/gen/1000"), "taken"), static_cast<uint32_t>(EISDIR));
    EXPECT_EQ(m_sink.errors, std::vector<uint32_t>{static_cast<uint32_t>(EISDIR)});
    EXPECT_EQ(ReadFile(Path("taken.part")), PatternBytes(0, 1000));
    EXPECT_TRUE(m_sink.endResults.empty());
}

TEST_F(DownloadTest, SchemesLastModifiedAndOneShotChecks) {
    // The two schemes end with different codes, each reported once, in order.
    EXPECT_EQ(Download("news://127.0.0.1/group", "m.bin"), kUnknownScheme);
    EXPECT_EQ(Download("gopher://127.0.0.1/x", "g.bin"), kUnrecognizedScheme);
    EXPECT_EQ(m_sink.errors, (std::vector<uint32_t>{kUnknownScheme, kUnrecognizedScheme}));

    DownloadSession session(&m_provider, m_dir.path(), &m_sink, m_messages);
    // Only this Start passes true as its last argument, and only this session's GetLastModified is
    // checked.
    ASSERT_EQ(session.Start(s_http->Url("/gen/10"), "lm.bin", nullptr, true, {}, true), 0u);
    EXPECT_EQ(session.Wait(), kOk);
    const DownloadTime time = session.GetLastModified();
    EXPECT_EQ(time.year, 2026);
    EXPECT_EQ(time.month, 12);
    EXPECT_EQ(time.day, 1);
    EXPECT_EQ(time.dayOfWeek, 2);
    EXPECT_EQ(time.hour, 10);
    EXPECT_EQ(time.second, 30);

    const std::string closed = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/";
    // UrlExists counts a 500 answer as existing. A 404, a demand for credentials and a refused
    // connection do not. IsUrlReachable is true for any path on a live server.
    EXPECT_TRUE(UrlExists(s_http->Url("/gen/10"), m_messages));
    EXPECT_TRUE(UrlExists(s_http->Url("/gen/10?status=500"), m_messages));
    EXPECT_FALSE(UrlExists(s_http->Url("/gen/10?status=404"), m_messages));
    EXPECT_FALSE(UrlExists(s_http->Url("/gen/10?auth=Files"), m_messages));
    EXPECT_FALSE(UrlExists(closed, m_messages));
    EXPECT_TRUE(IsUrlReachable(s_http->Url("/anything")));
    EXPECT_FALSE(IsUrlReachable(closed));
    EXPECT_FALSE(IsUrlReachable("no url"));
}

TEST_F(DownloadTest, UntrustedCertificateAcceptedRefusedAndSilent) {
    std::string cert, key;
    ASSERT_TRUE(test::MakeTestCertificate(m_dir.path(), cert, key));
    LocalHttpServer secure;
    ASSERT_TRUE(secure.Start({"", cert, key})) << secure.Error();
    const std::string url = secure.Url("/gen/5000");

    std::vector<uint32_t> asked;
    DownloadSession refusing(&m_provider, m_dir.path(), &m_sink, m_messages);
    refusing.SetCertificateQuestion([&](const std::string &, uint32_t code) {
        asked.push_back(code);
        return false;
    });
    // Refusing ends with the certificate code, after exactly one question carrying that code, and
    // leaves no file.
    EXPECT_EQ(Download(url, "r.bin", &refusing), kCertificateAuthorityInvalid);
    EXPECT_EQ(asked, std::vector<uint32_t>{kCertificateAuthorityInvalid});
    EXPECT_FALSE(Exists(Path("r.bin")));

    DownloadSession accepting(&m_provider, m_dir.path(), &m_sink, m_messages);
    accepting.SetCertificateQuestion([](const std::string &, uint32_t) { return true; });
    EXPECT_EQ(Download(url, "ok.bin", &accepting), kOk);
    EXPECT_EQ(ReadFile(Path("ok.bin")), PatternBytes(0, 5000));

    // The default question is a box through the session's own messages.
    auto boxes = std::make_shared<ScriptedMessageBoxes>();
    // The scripted box answers yes. It must appear once, with the "Security Warning" caption, the
    // yes/no warning style and the host in its text.
    boxes->Answer(answer::kYes);
    DownloadSession asking(&m_provider, m_dir.path(), &m_sink, SetupMessages(boxes));
    EXPECT_EQ(Download(url, "asked.bin", &asking), kOk);
    ASSERT_EQ(boxes->Shown().size(), 1u);
    EXPECT_EQ(boxes->Shown()[0].caption, "Security Warning");
    EXPECT_EQ(boxes->Shown()[0].style, mb::kYesNo | mb::kIconWarning);
    EXPECT_NE(boxes->Shown()[0].text.find("127.0.0.1"), std::string::npos);

    // Silent: the default question refuses at once and says why in the log.
    const std::string logPath = Path("setup.log");
    // The log is pointed at the test folder. LoggingEnabled and UiVisible are global, so they are
    // restored right after the download, before any assertion can end the test.
    SetupLog &log = TheSetupLog();
    CloseLog(log, false);
    SetLogFilePath(log, logPath);
    LoggingEnabled = true;
    UiVisible = false;
    const uint32_t silent = Download(url, "s.bin");
    UiVisible = true;
    LoggingEnabled = false;
    CloseLog(log, false);
    EXPECT_EQ(silent, kCertificateAuthorityInvalid);
    EXPECT_NE(ReadFile(logPath).find("Server certificate refused in silent mode:The certificate "
                                     "authority is invalid or incorrect."),
              std::string::npos);
}

TEST_F(DownloadTest, HttpsThroughAProxyTunnelAskingForCredentials) {
    std::string cert, key;
    ASSERT_TRUE(test::MakeTestCertificate(m_dir.path(), cert, key));
    LocalHttpServer secure, proxy;
    ASSERT_TRUE(secure.Start({"", cert, key})) << secure.Error();
    ASSERT_TRUE(proxy.Start({"Tunnel", "", ""})) << proxy.Error();
    DownloadSession session(&m_provider, m_dir.path(), &m_sink, m_messages);
    session.SetProxy("127.0.0.1:" + std::to_string(proxy.Port()));
    session.SetCertificateQuestion([](const std::string &, uint32_t) { return true; });

    // Refused at the tunnel: no retries, the credentials code.
    EXPECT_EQ(Download(secure.Url("/gen/4000"), "t.bin", &session), kAuthRequired);
    // No answers are scripted yet, so the one "Tunnel" prompt returns nullopt and the download
    // ends there.
    EXPECT_EQ(m_prompter->realms, std::vector<std::string>{"Tunnel"});

    // With an answer, the CONNECT for the secure server's port is logged with proxyauth=1.
    m_prompter->answers = {{"proxy", "pass", false}};
    EXPECT_EQ(Download(secure.Url("/gen/4000"), "t.bin", &session), kOk);
    EXPECT_EQ(ReadFile(Path("t.bin")), PatternBytes(0, 4000));
    const std::vector<std::string> log = proxy.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_NE(
        log.back().find("CONNECT 127.0.0.1:" + std::to_string(secure.Port()) + " proxyauth=1"),
        std::string::npos);
}

// Each FTP test gets its own root, holding a 70000-byte pattern file served by the local FTP
// servers.
class FtpDownloadTest : public DownloadTest {
  protected:
    void SetUp() override {
        DownloadTest::SetUp();
        WriteFile(m_root.path() + "/f.bin", PatternBytes(0, 70000));
    }
    TempDir m_root{"ftproot"};
};

TEST_F(FtpDownloadTest, WholeResumedRestartedAndBeyondTheEnd) {
    // Three servers share the root: a normal one, one that refuses REST (fourth argument true),
    // and one that ends the transfer after 30000 bytes.
    LocalFtpServer ftp, noRest, cut;
    ASSERT_TRUE(ftp.Start(m_root.path(), "", "", false)) << ftp.Error();
    ASSERT_TRUE(noRest.Start(m_root.path(), "", "", true)) << noRest.Error();
    ASSERT_TRUE(cut.Start(m_root.path(), "", "", false, 30000)) << cut.Error();
    struct Row {
        const char *name;
        LocalFtpServer *server;
        std::string file;
        uint64_t partBytes;
        uint32_t code;
        uint64_t firstAdvance;
    };
    // When the ".part" file is as long as the file (70000) or longer (90000), the download starts
    // again from 0: the first Advance is 0 and the file is still the 70000-byte pattern.
    const Row rows[] = {
        {"whole", &ftp, "f.bin", 0, kOk, 0},
        {"resumed with REST", &ftp, "f.bin", 1000, kOk, 1000},
        {"REST refused restarts", &noRest, "f.bin", 1000, kOk, 0},
        {"offset at the end starts again", &ftp, "f.bin", 70000, kOk, 0},
        {"part larger than the file starts again", &ftp, "f.bin", 90000, kOk, 0},
        {"missing file", &ftp, "none.bin", 0, kExtendedError, 0},
        {"ends before its size", &cut, "f.bin", 0, kFtpTransferShort, 0},
    };
    int index = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string target = "ftp" + std::to_string(index++) + ".bin";
        if (row.partBytes)
            WriteFile(Path(target + ".part"), PatternBytes(0, row.partBytes));
        RecordingSink sink;
        DownloadSession session(&m_provider, m_dir.path(), &sink, m_messages);
        ASSERT_EQ(session.Start(row.server->Url(row.file), target, nullptr, true, {}, false), 0u);
        EXPECT_EQ(session.Wait(), row.code);
        if (row.code == kOk) {
            EXPECT_EQ(ReadFile(Path(target)), PatternBytes(0, 70000));
            EXPECT_EQ(sink.advances.empty() ? UINT64_MAX : sink.advances.front(), row.firstAdvance);
            EXPECT_EQ(sink.beganSize, 70000u);
        } else {
            // A failed row reports exactly its result code once to OnError.
            EXPECT_EQ(sink.errors, std::vector<uint32_t>{row.code});
        }
    }
}

TEST_F(FtpDownloadTest, LoginAsksForCredentials) {
    LocalFtpServer ftp;
    ASSERT_TRUE(ftp.Start(m_root.path(), "agent", "ftp-pass", false)) << ftp.Error();
    m_prompter->answers = {{"agent", "ftp-pass", false}};
    EXPECT_EQ(Download(ftp.Url("f.bin"), "l.bin"), kOk);
    EXPECT_EQ(ReadFile(Path("l.bin")), PatternBytes(0, 70000));
    // The FTP login is prompted under the realm "FTP Server", once, and the scripted answer logs
    // in.
    EXPECT_EQ(m_prompter->realms, std::vector<std::string>{"FTP Server"});
}

} // namespace
} // namespace krv::setup
