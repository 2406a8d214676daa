// The folder every test works in (temp_folder.h; the setup tests' TempDir,
// the tools' runs): one that cannot be made stops the test and touches
// nothing, and the removal at the end takes only the folder it made.
#include "temp_folder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using krv::test::TempFolder;

void Write(const std::string &path, const std::string &content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string Read(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// What lies below a folder: each path with its mode and, for a file, its
// bytes; links are not followed.
std::set<std::string> Contents(const std::string &folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        struct stat st {};
        ::lstat(it->path().c_str(), &st);
        out.insert(it->path().lexically_relative(folder).string() + " " +
                   std::to_string(st.st_mode) +
                   (S_ISREG(st.st_mode) ? " " + Read(it->path()) : std::string()));
    }
    return out;
}

// Each row's `base` holds a user's file, "canary" (0400), and the row names
// the parent to make the folder in ("@" for base), and what happens to the
// made folder before the helper goes. A folder that cannot be made throws;
// one that is no longer the one made is left, with a failure; either way
// every file that is not the helper's is left as it was.
TEST(TempFolder, MakesItsOwnFolderOrStopsAndRemovesOnlyWhatItMade) {
    struct Row {
        const char *name;
        std::string parent;
        std::function<void(const std::string &made, const std::string &base)> meanwhile;
        bool made;    // the folder could be made
        bool removed; // and goes at the end
    };
    const Row rows[] = {
        {"missing parent", "@/missing", {}, false, false},
        {"a file in place of the parent", "@/canary", {}, false, false},
        {"relative parent", "tmp", {}, false, false},
        {"the root as parent", "/", {}, false, false},
        // A link to the user's file and a folder closed to all: the file keeps
        // its mode, the closed folder goes.
        {"made and given back whole", "@/",
         [](const std::string &made, const std::string &base) {
             fs::create_symlink(base + "/canary", made + "/link");
             fs::create_directories(made + "/closed/inner");
             Write(made + "/closed/inner/f", "x");
             ::chmod((made + "/closed").c_str(), 0);
         },
         true, true},
        {"renamed away, another folder in its place", "@",
         [](const std::string &made, const std::string &base) {
             fs::rename(made, base + "/moved");
             fs::create_directory(made);
             Write(made + "/canary", "a user's file");
         },
         true, false},
        {"a link in its place", "@",
         [](const std::string &made, const std::string &base) {
             fs::rename(made, base + "/moved");
             fs::create_directory_symlink(base + "/moved", made);
         },
         true, false},
    };
    const TempFolder own("temp-folders");
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string base = own.path() + "/" + std::to_string(++n);
        fs::create_directory(base);
        Write(base + "/canary", "a user's file");
        ::chmod((base + "/canary").c_str(), 0400);
        const std::string parent = row.parent[0] == '@' ? base + row.parent.substr(1) : row.parent;
        const std::set<std::string> before = Contents(base);
        if (!row.made) {
            EXPECT_THROW(TempFolder("x", parent), std::runtime_error);
            EXPECT_EQ(Contents(base), before);
            continue;
        }
        auto folder = std::make_unique<TempFolder>("x", parent);
        const std::string made = folder->path();
        EXPECT_EQ(fs::path(made).parent_path(), fs::path(base)) << made;
        EXPECT_TRUE(fs::is_directory(made));
        row.meanwhile(made, base);
        const std::set<std::string> planted = Contents(base);
        if (row.removed) {
            folder.reset();
        } else {
            EXPECT_NONFATAL_FAILURE(folder.reset(), "is no longer the folder this test made");
        }
        std::set<std::string> left = planted;
        if (row.removed)
            std::erase_if(left, [&](const std::string &entry) {
                return entry.starts_with(fs::path(made).filename().string());
            });
        EXPECT_EQ(Contents(base), left);
        EXPECT_EQ(fs::exists(fs::symlink_status(made)), !row.removed);
    }
}

// A fixture whose folder cannot be made (its parent is missing here) fails
// before its body runs: the body's file is never written. Run as a child of
// this program in a folder of the test's, where KRV_TEST_FOLDER_PARENT names
// the parent.
class FolderFixture : public ::testing::Test {
  protected:
    TempFolder m_folder{"fixture", std::getenv("KRV_TEST_FOLDER_PARENT")
                                       ? std::getenv("KRV_TEST_FOLDER_PARENT")
                                       : "/tmp"};
};

TEST_F(FolderFixture, DISABLED_WritesBesideItsFolder) {
    Write("written", "the body ran in \"" + m_folder.path() + "\"");
}

TEST(TempFolder, AFixtureWithoutItsFolderFailsBeforeItsBody) {
    const TempFolder own("temp-fixture");
    const std::string command = "cd '" + own.path() + "' && KRV_TEST_FOLDER_PARENT='" + own.path() +
                                "/missing' '/proc/" + std::to_string(::getpid()) +
                                "/exe' --gtest_also_run_disabled_tests "
                                "--gtest_filter=FolderFixture.* >'" +
                                own.path() + "/out' 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    const std::string out = Read(own.path() + "/out");
    EXPECT_NE(out.find("cannot make a folder " + own.path() + "/missing/krv-fixture-"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("[  FAILED  ] FolderFixture.DISABLED_WritesBesideItsFolder"),
              std::string::npos)
        << out;
    EXPECT_FALSE(fs::exists(own.path() + "/written")) << Read(own.path() + "/written");
    EXPECT_FALSE(fs::exists(own.path() + "/missing"));
}

} // namespace
