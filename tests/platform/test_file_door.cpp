// The door every written file passes: names are taken in the folder the walk
// held, no link is followed at a name, and only this user's own file is
// appended to or locked.
#include "file_door.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

using namespace krv::platform;
namespace fs = std::filesystem;

namespace {

std::string ReadAll(const std::string &path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST(FileDoor, NothingIsWrittenThroughALinkOrIntoAFileNotOurOwn) {
    const krv::test::TempFolder temp("door");
    const std::string base = temp.path();
    const std::string outside = base + "/outside";
    std::ofstream(outside) << "keep";
    ASSERT_EQ(::mkdir((base + "/in").c_str(), 0755), 0);
    const HeldFolder in = HeldFolder::Open(base + "/in");
    ASSERT_TRUE(in) << in.FailureText();
    fs::create_symlink(outside, base + "/in/link");
    fs::create_symlink(base + "/in/none", base + "/in/dangling");
    ASSERT_EQ(::mkfifo((base + "/in/pipe").c_str(), 0600), 0);
    ASSERT_EQ(::link(outside.c_str(), (base + "/in/second").c_str()), 0);
    std::ofstream(base + "/in/theirs") << "theirs";
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(root ? ::chown((base + "/in/theirs").c_str(), 65534, 65534) : 0, 0);
    std::ofstream(base + "/in/own") << "own";
    const struct Row {
        const char *name;
        bool taken;
    } rows[] = {{"link", false},   {"dangling", false}, {"pipe", false}, {"second", false},
                {"theirs", !root}, {"own", true},       {"new", true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const HeldFolder::OwnFileResult log = in.OpenOwnFile(row.name, O_WRONLY | O_APPEND);
        EXPECT_EQ(static_cast<bool>(log.file), row.taken);
        EXPECT_EQ(log.refusal == nullptr, row.taken);
        // A new file is never made under a name that stands, link or not.
        EXPECT_FALSE(in.CreateFile(row.name, 0644)) << "made through " << row.name;
    }
    EXPECT_EQ(ReadAll(outside), "keep");
    EXPECT_FALSE(fs::exists(base + "/in/none"));

    // Folders inside: a link is refused, another user's folder too.
    fs::create_directory_symlink(base, base + "/in/folderlink");
    ASSERT_EQ(::mkdir((base + "/in/theirfolder").c_str(), 0755), 0);
    ASSERT_EQ(root ? ::chown((base + "/in/theirfolder").c_str(), 65534, 65534) : 0, 0);
    EXPECT_EQ(in.Folder("folderlink", true).refusal(), FolderRefusal::Link);
    EXPECT_EQ(in.Folder("theirfolder", true).refusal(),
              root ? FolderRefusal::OtherOwner : FolderRefusal::None);
    EXPECT_EQ(in.Folder("../in", true).error(), EINVAL);

    // A removal takes only the file made; a tree's links go, their targets stay.
    struct stat made {};
    ASSERT_TRUE(in.Stat("own", made));
    ASSERT_TRUE(in.Rename("own", "moved"));
    std::ofstream(base + "/in/own") << "another";
    EXPECT_FALSE(in.RemoveIfStill("own", made.st_dev, made.st_ino));
    EXPECT_TRUE(in.RemoveIfStill("moved", made.st_dev, made.st_ino));
    EXPECT_EQ(ReadAll(base + "/in/own"), "another");
    const HeldFolder top = HeldFolder::Open(base);
    EXPECT_TRUE(top.RemoveTree("in"));
    EXPECT_FALSE(fs::exists(base + "/in"));
    EXPECT_EQ(ReadAll(outside), "keep");
}
