// The one way a file is opened: whatever stands at the path, the open never
// blocks, only a regular file opens, and whole reads keep to their bound.
#include "file_open.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

using namespace krv::platform;
namespace fs = std::filesystem;

namespace {

class FileOpenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/krv-fileopen-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Make(const char *name, const std::string &content) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    std::string dir;
};

} // namespace

TEST_F(FileOpenTest, WholeReadsTakeOnlyRegularFilesWithinTheirBound) {
    const std::string pipe = dir + "/pipe";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string zero = dir + "/zero";
    fs::create_symlink("/dev/zero", zero);
    const std::string huge = Make("huge", "x");
    fs::resize_file(huge, 3ull << 30); // sparse: 3 GB that take no room
    struct Case {
        std::string path;
        uint64_t bound;
        FileError error;
        std::string text;
    } cases[] = {
        {Make("small", "a\nb\r\n"), 100, FileError::None, "a\nb\r\n"},
        {Make("empty", ""), 100, FileError::None, ""},
        {Make("exact", "12345"), 5, FileError::None, "12345"},
        {Make("over", "123456"), 5, FileError::TooLarge, ""},
        {huge, 16u << 20, FileError::TooLarge, ""},
        {dir + "/missing", 100, FileError::Missing, ""},
        {dir + "/missing/below", 100, FileError::Missing, ""},
        {dir, 100, FileError::NotRegular, ""},
        {pipe, 100, FileError::NotRegular, ""},
        {zero, 1u << 20, FileError::NotRegular, ""},
    };
    const auto start = std::chrono::steady_clock::now();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        std::string text = "stale";
        EXPECT_EQ(ReadRegularFile(c.path, c.bound, text), c.error);
        EXPECT_EQ(text, c.text);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "nothing blocks, nothing is read past its bound";
    // A file of the kernel tells a size of 0 and is still read to its end.
    std::string status;
    EXPECT_EQ(ReadRegularFile("/proc/self/status", 1u << 20, status), FileError::None);
    EXPECT_NE(status.find("Pid:"), std::string::npos);
    EXPECT_EQ(ReadRegularFile("/proc/self/status", 16, status), FileError::TooLarge);
}

TEST_F(FileOpenTest, HandsOverABlockingDescriptorThatNoChildInherits) {
    EXPECT_EQ(OpenRegularFile(dir, O_WRONLY | O_APPEND | O_CREAT).error, FileError::NotRegular);
    OpenedFile log = OpenRegularFile(dir + "/new.log", O_WRONLY | O_APPEND | O_CREAT, 0600);
    ASSERT_TRUE(log);
    EXPECT_EQ(log.error, FileError::None);
    const int flags = ::fcntl(log.fd.get(), F_GETFL);
    EXPECT_EQ(flags & O_NONBLOCK, 0);
    EXPECT_NE(flags & O_APPEND, 0);
    EXPECT_NE(::fcntl(log.fd.get(), F_GETFD) & FD_CLOEXEC, 0);
    ASSERT_EQ(::write(log.fd.get(), "x", 1), 1);
    UniqueFd moved = std::move(log.fd);
    EXPECT_FALSE(log.fd.valid());
    EXPECT_TRUE(moved.valid());
}

TEST_F(FileOpenTest, ReplacingAFileLeavesTheNewTextAndNoTemporaryBehind) {
    const std::string path = Make("values", "old text");
    ASSERT_TRUE(ReplaceFileAtomically(path, "new text", 0600));
    std::string text;
    ASSERT_EQ(ReadRegularFile(path, 64, text), FileError::None);
    EXPECT_EQ(text, "new text");
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~0600, 0u);
    EXPECT_FALSE(ReplaceFileAtomically(dir + "/missing/values", "x"));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(dir))
        ++entries;
    EXPECT_EQ(entries, 1u); // no temporary file left
}

// Whether root's group (gid 0) holds root alone here: no member and no other
// user's primary group, as on a fresh Debian system.
bool RootsGroupIsItsOwn() {
    const struct group *group = ::getgrgid(0);
    if (!group || (group->gr_mem[0] && std::string(group->gr_mem[0]) != "root"))
        return false;
    bool alone = true;
    ::setpwent();
    while (const struct passwd *user = ::getpwent())
        alone = alone && (user->pw_gid != 0 || user->pw_uid == 0);
    ::endpwent();
    return alone;
}

// The one walk (OpenFolderPath, CheckFolderChain): every folder from "/" down, link
// targets' too, is root's or ours and closed to others unless sticky, and to its
// group unless that group is its owner's alone. A refusal's fix offers to remove
// only a folder of the part below the base (one the setup makes).
TEST(FolderWalk, EveryFolderOnTheWayIsRootsOrOursAndClosedToOthers) {
    const std::string parent = krv::test::UnsharedParent();
    if (::geteuid() != 0 || parent.empty() || !RootsGroupIsItsOwn())
        GTEST_SKIP() << "needs root, root's group its own and a folder with none others may "
                        "write above it";
    const krv::test::TempFolder folder("walk", parent);
    const std::string &base = folder.path();
    // Folders below the base: "name:mode[:theirs|:nogroup]"; links as "name->target".
    // The group of "group" is nobody's (65534), one that holds other users; that
    // of "private" root's, which holds root alone.
    for (const std::string spec :
         {"own:0755", "theirs:0755:theirs", "group:0775:nogroup", "group/own:0755", "private:0775",
          "private/own:0755", "open:0777", "sticky:01777", "sticky/own:0700",
          "sticky/theirs:0700:theirs", "theirsticky:01777:theirs", "theirsticky/own:0700",
          "groupsticky:03775", "groupsticky/own:0700", "grouplinked->group/own",
          "sticky/link->own"}) {
        const std::size_t arrow = spec.find("->"), colon = spec.find(':');
        const std::string path = base + "/" + spec.substr(0, spec.find_first_of(":-"));
        if (arrow != std::string::npos) {
            fs::create_directory_symlink(base + "/" + spec.substr(arrow + 2), path);
            continue;
        }
        ASSERT_EQ(::mkdir(path.c_str(), 0700), 0) << path;
        ASSERT_EQ(::chmod(path.c_str(), std::stoul(spec.substr(colon + 1), nullptr, 8)), 0);
        ASSERT_EQ(spec.ends_with(":theirs") ? ::chown(path.c_str(), 65534, 65534) : 0, 0);
        ASSERT_EQ(spec.ends_with(":nogroup") ? ::chown(path.c_str(), 0, 65534) : 0, 0);
    }
    std::ofstream(base + "/file") << "x";
    const struct Row {
        const char *path;   // below the base
        const char *failed; // the folder refused, below the base; nullptr: used
        FolderRefusal refusal;
    } rows[] = {
        {"own", nullptr, FolderRefusal::None},
        {"theirs", "theirs", FolderRefusal::OtherOwner},
        {"group/own", "group", FolderRefusal::OpenToGroup},
        {"private/own", nullptr, FolderRefusal::None},
        {"open", "open", FolderRefusal::OpenToOthers},
        {"sticky/own", nullptr, FolderRefusal::None},
        {"sticky/theirs", "sticky/theirs", FolderRefusal::OtherOwner},
        {"theirsticky/own", "theirsticky", FolderRefusal::OtherOwner},
        {"groupsticky/own", nullptr, FolderRefusal::None},
        {"grouplinked", "group", FolderRefusal::OpenToGroup},
        {"file", "file", FolderRefusal::NotFolder},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.path);
        const std::string path = base + "/" + row.path;
        const std::string failed = row.failed ? base + "/" + row.failed : "";
        const FolderChain chain = CheckFolderChain(path);
        EXPECT_EQ(chain.trusted(), row.failed == nullptr);
        EXPECT_EQ(chain.refusal, row.refusal);
        EXPECT_EQ(chain.failedAt, failed);
        const OpenedFolder opened = OpenFolderPath(path, "new");
        EXPECT_EQ(opened.refusal, row.refusal);
        EXPECT_EQ(opened.failedAt, failed);
        EXPECT_EQ(fs::exists(fs::symlink_status(path + "/new")), row.failed == nullptr);
    }
    // No link is followed below a folder others may write, nor in the part below the base.
    const std::pair<OpenedFolder, std::string> links[] = {
        {OpenFolderPath(base + "/sticky/link", ""), "sticky/link"},
        {OpenFolderPath(base, "grouplinked"), "grouplinked"}};
    for (const auto &[link, at] : links) {
        EXPECT_EQ(link.refusal, FolderRefusal::Link);
        EXPECT_EQ(link.failedAt, base + "/" + at);
    }
    // The check of a chain walks the path as given, so it refuses that link too.
    const FolderChain throughLink = CheckFolderChain(base + "/sticky/link");
    EXPECT_EQ(throughLink.refusal, FolderRefusal::Link);
    EXPECT_EQ(throughLink.failedAt, base + "/sticky/link");
    // The same folder refused in the base (the user's or the system's) and in the
    // part below it (the setup's own): only the latter may be removed.
    const struct FixRow {
        const char *base, *below; // below the test's folder
        const char *fix;
    } fixes[] = {
        {"theirs", "new", "Choose another place, or run the setup as that folder's owner."},
        {"", "theirs/new",
         "Remove that folder (the setup makes it again, closed to others) or give it to root or "
         "to this user."},
        {"group", "new", "Choose another place, one no other user may write."},
        {"", "group/new",
         "Remove that folder (the setup makes it again, closed to others) or make it writable "
         "by its owner alone."},
        {"file", "new", "Choose another place."},
        {"", "file/new",
         "Remove what stands there (the setup makes the folder, closed to others)."},
        {"sticky/link", "", "Name the folder it points to, or choose another place."},
        {"", "grouplinked",
         "Remove that link (the setup makes the folder, closed to others) or name the folder it "
         "points to."},
    };
    for (const FixRow &row : fixes) {
        SCOPED_TRACE(std::string(row.base) + " | " + row.below);
        const OpenedFolder opened = OpenFolderPath(base + "/" + row.base, row.below);
        EXPECT_STREQ(FolderRefusalFix(opened.refusal, opened.setupMakes), row.fix);
    }
}
