// Version notes read from files without loading them.
#include "version_info.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The driver library in $KRV_TEST_BIN, or in the current folder when that variable is not set.
std::string DriverPath() {
    const char *bin = std::getenv("KRV_TEST_BIN");
    return std::string(bin ? bin : ".") + "/libKRV_T100DRV.so";
}

// Makes a new file from the template (mkstemp replaces the X's), writes the bytes and closes it,
// returning the filled-in name; the caller must unlink it.
std::string WriteTemp(const std::vector<char> &bytes) {
    char name[] = "/tmp/krv-version-XXXXXX";
    int fd = ::mkstemp(name);
    // No file made: no name, so that nothing of another's is read or removed.
    if (fd < 0) {
        ADD_FAILURE() << "cannot make a file " << name;
        return {};
    }
    // An empty vector leaves the file empty, with no write call.
    if (!bytes.empty()) {
        EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    ::close(fd);
    return name;
}

} // namespace

// The built driver must report major 2, minor 0, release 2.
TEST(VersionInfo, TheDriverCarriesItsVersion) {
    auto version = krv::platform::ReadFileVersion(DriverPath());
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->major, 2);
    EXPECT_EQ(version->minor, 0);
    EXPECT_EQ(version->release, 2);
}

TEST(VersionInfo, MissingForeignAndCutFilesHaveNoVersion) {
    EXPECT_FALSE(krv::platform::ReadFileVersion("/nonexistent/libnothing.so"));
    std::string text = WriteTemp({'h', 'e', 'l', 'l', 'o'});
    EXPECT_FALSE(krv::platform::ReadFileVersion(text));
    ::unlink(text.c_str());

    // The driver cut short at every few hundred bytes: never a read past the end.
    std::ifstream in(DriverPath(), std::ios::binary);
    std::vector<char> whole((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(whole.size(), 1000u);
    // Cuts at 16 and 64 bytes, at half, and one byte short of the end; a driver of 1001 bytes
    // gives 16, 64, 500 and 1000. The ASSERT_GT above keeps every cut inside the file. Results are
    // ignored: the test only needs the reads to end without a crash.
    for (size_t cut : {size_t{16}, size_t{64}, whole.size() / 2, whole.size() - 1}) {
        std::string path =
            WriteTemp(std::vector<char>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        (void)krv::platform::ReadFileVersion(path);
        ::unlink(path.c_str());
    }
    // An executable of ours without a note.
    EXPECT_FALSE(krv::platform::ReadFileVersion("/proc/self/exe"));
}

// A pipe with no writer and an endless device must both give no version at once instead of
// blocking the test.
TEST(VersionInfo, PipesAndDevicesAreNotRead) {
    char dir[] = "/tmp/krv-version-dir-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string fifo = std::string(dir) + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(krv::platform::ReadFileVersion(fifo)) << "must not wait for a writer";
    EXPECT_FALSE(krv::platform::ReadFileVersion("/dev/zero")) << "must not read without end";
    ::unlink(fifo.c_str());
    ::rmdir(dir);
}
