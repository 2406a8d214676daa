// A folder of the test's own, for the tests of every part: made anew by
// mkdtemp as <parent>/krv-<stem>-XXXXXX (the parent /tmp unless given) and
// removed with what it holds when the object goes, only while its path
// still names the very folder it made (the device and inode mkdtemp gave
// it). A folder that cannot be made (a full disk, a missing parent) throws:
// the test stops there, before anything is written into or removed from a
// path that is empty or shared with others.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

namespace krv::test {

class TempFolder {
  public:
    explicit TempFolder(const char *stem, std::string parent = "/tmp") {
        while (parent.size() > 1 && parent.back() == '/')
            parent.pop_back();
        std::string pattern = parent + "/krv-" + stem + "-XXXXXX";
        // Never at the root of the file system, nor below the current folder.
        if (parent.size() < 2 || parent[0] != '/')
            throw std::runtime_error("no test folder is made below \"" + parent +
                                     "\": it is no absolute folder below the root");
        struct stat made {};
        if (!::mkdtemp(pattern.data()) || ::lstat(pattern.c_str(), &made) != 0)
            throw std::runtime_error("cannot make a folder " + pattern + ": " +
                                     std::strerror(errno) + "; the test stops here");
        m_parent = parent;
        m_path = pattern;
        m_device = made.st_dev;
        m_inode = made.st_ino;
    }

    ~TempFolder() {
        if (!StillMine()) {
            ADD_FAILURE() << m_path
                          << " is no longer the folder this test made; it is left as it is";
            return;
        }
        namespace fs = std::filesystem;
        std::error_code ec;
        // Rights a test took away from its own folders are given back first;
        // a link is never followed to what it names.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(m_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            if (it->symlink_status(typeError).type() == fs::file_type::directory)
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, typeError);
        }
        fs::remove_all(m_path, ec);
    }

    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return m_path; }

  private:
    // The path still names the folder mkdtemp made, below the parent it
    // was made in, and no link.
    bool StillMine() const {
        const std::filesystem::path path(m_path);
        struct stat now {};
        return path.is_absolute() && path.parent_path() == m_parent &&
               path.filename().string().starts_with("krv-") && ::lstat(m_path.c_str(), &now) == 0 &&
               S_ISDIR(now.st_mode) && now.st_dev == m_device && now.st_ino == m_inode;
    }

    std::string m_parent;
    std::string m_path;
    dev_t m_device = 0;
    ino_t m_inode = 0;
};

// A parent for a test folder that must have no folder above it that others
// may write (a link is followed only there, and a folder there is judged by
// its own owner and mode): the build's program folder (KRV_TEST_BIN), else
// /run for root, as its real path; every folder from "/" down to it belongs
// to root or this user and is closed to group and others, sticky or not.
// Empty when neither is such a folder (the clone lies below /tmp and the
// test runs as another user): the test then says so and skips.
inline std::string UnsharedParent() {
    const char *bin = std::getenv("KRV_TEST_BIN");
    for (const char *candidate : {bin, ::geteuid() == 0 ? "/run" : nullptr}) {
        char real[PATH_MAX];
        if (!candidate || !::realpath(candidate, real))
            continue;
        std::string folder = real;
        bool closed = true;
        for (;;) {
            struct stat info {};
            closed = closed && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                     (info.st_uid == 0 || info.st_uid == ::geteuid()) &&
                     !(info.st_mode & (S_IWGRP | S_IWOTH));
            if (!closed || folder == "/")
                break;
            const std::size_t slash = folder.rfind('/');
            folder = slash == 0 ? "/" : folder.substr(0, slash);
        }
        if (closed)
            return real;
    }
    return {};
}

} // namespace krv::test
