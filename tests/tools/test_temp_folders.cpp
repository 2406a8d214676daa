// The folder every test works in (temp_folder.h): one that cannot be made
// stops the test; the removal takes only the folder it made.
#include "temp_folder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using krv::test::TempFolder;

// Each path below a folder with its type and mode; links are not followed.
std::set<std::string> Contents(const std::string &folder) {
    std::set<std::string> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        out.insert(it->path().lexically_relative(folder).string() + " " +
                   std::to_string(int(it->symlink_status().type())) + " " +
                   std::to_string(int(it->symlink_status().permissions())));
    return out;
}

// Each row's `base` holds a user's file "canary" (0400). Catches: a folder not
// made that does not throw (or is made elsewhere), a closed folder left, and
// a removal that follows a link (to the canary, or in the made folder's place)
// or takes another folder put in its place.
TEST(TempFolder, MakesItsOwnFolderOrStopsAndRemovesOnlyWhatItMade) {
    struct Row {
        const char *name;
        std::string parent; // "@": the row's base
        std::function<void(const std::string &made, const std::string &base)> meanwhile;
        bool removed; // the folder is made and goes at the end
    };
    const Row rows[] = {
        {"missing parent", "@/missing", {}, false},
        {"the root as parent", "/", {}, false},
        {"made and given back whole", "@/",
         [](const std::string &made, const std::string &base) {
             fs::create_symlink(base + "/canary", made + "/link");
             fs::create_directories(made + "/closed/inner");
             std::ofstream(made + "/closed/inner/f") << "x";
             ::chmod((made + "/closed").c_str(), 0);
         },
         true},
        {"a link in its place", "@",
         [](const std::string &made, const std::string &base) {
             fs::rename(made, base + "/moved");
             fs::create_directory_symlink(base + "/moved", made);
         },
         false},
        {"another folder in its place", "@",
         [](const std::string &made, const std::string &base) {
             fs::rename(made, base + "/moved");
             fs::create_directory(made); // same device, another inode
             std::ofstream(made + "/theirs") << "x";
         },
         false},
    };
    const TempFolder own("temp-folders");
    int n = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string base = own.path() + "/" + std::to_string(++n);
        fs::create_directory(base);
        std::ofstream(base + "/canary") << "a user's file";
        ::chmod((base + "/canary").c_str(), 0400);
        const std::string parent = row.parent[0] == '@' ? base + row.parent.substr(1) : row.parent;
        const std::set<std::string> before = Contents(base);
        if (!row.meanwhile) {
            EXPECT_THROW(TempFolder("x", parent), std::runtime_error);
            EXPECT_EQ(Contents(base), before);
            continue;
        }
        auto folder = std::make_unique<TempFolder>("x", parent);
        EXPECT_EQ(fs::path(folder->path()).parent_path(), fs::path(base));
        row.meanwhile(folder->path(), base);
        const std::set<std::string> planted = Contents(base);
        if (row.removed)
            folder.reset();
        else
            EXPECT_NONFATAL_FAILURE(folder.reset(), "is no longer the folder this test made");
        EXPECT_EQ(Contents(base), row.removed ? before : planted);
    }
}

// A fixture whose folder cannot be made fails before its body runs (the
// body would write "written"): run as a child of this program, in a folder of
// ours, with KRV_TEST_FOLDER_PARENT naming a missing parent.
class FolderFixture : public ::testing::Test {
  protected:
    const char *m_parent = std::getenv("KRV_TEST_FOLDER_PARENT");
    TempFolder m_folder{"fixture", m_parent ? m_parent : "/tmp"};
};

TEST_F(FolderFixture, DISABLED_WritesBesideItsFolder) {
    std::ofstream("written") << m_folder.path();
}

TEST(TempFolder, AFixtureWithoutItsFolderFailsBeforeItsBody) {
    const TempFolder own("temp-fixture");
    const std::string command = "cd '" + own.path() + "' && KRV_TEST_FOLDER_PARENT='" + own.path() +
                                "/missing' /proc/" + std::to_string(::getpid()) +
                                "/exe --gtest_also_run_disabled_tests "
                                "--gtest_filter=FolderFixture.* >out 2>&1";
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    std::ifstream out(own.path() + "/out");
    const std::string said((std::istreambuf_iterator<char>(out)), {});
    EXPECT_NE(said.find("[  FAILED  ] FolderFixture."), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(own.path() + "/written"));
    EXPECT_FALSE(fs::exists(own.path() + "/missing"));
}

} // namespace
