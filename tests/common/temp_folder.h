// A test's own folder <parent>/krv-<stem>-XXXXXX (mkdtemp; parent /tmp unless
// given). One that cannot be made throws: the test stops before it touches an
// empty or shared path. Removed at the end only while it is the folder made.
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
        if (parent.size() < 2 || parent[0] != '/') // not at the root, nor below the current folder
            throw std::runtime_error("no test folder is made below \"" + parent + "\"");
        m_path = parent + "/krv-" + stem + "-XXXXXX";
        if (!::mkdtemp(m_path.data()) || ::lstat(m_path.c_str(), &m_made) != 0)
            throw std::runtime_error("cannot make a folder " + m_path + ": " +
                                     std::strerror(errno) + "; the test stops here");
    }

    ~TempFolder() {
        struct stat now {};
        if (::lstat(m_path.c_str(), &now) != 0 || !S_ISDIR(now.st_mode) ||
            now.st_dev != m_made.st_dev || now.st_ino != m_made.st_ino) {
            ADD_FAILURE() << m_path << " is no longer the folder this test made; left as is";
            return;
        }
        namespace fs = std::filesystem;
        std::error_code ec, typeError;
        // Rights a test took from its folders are given back first; links are not followed.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(m_path, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->symlink_status(typeError).type() == fs::file_type::directory)
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, typeError);
        fs::remove_all(m_path, ec);
    }

    TempFolder(const TempFolder &) = delete;
    TempFolder &operator=(const TempFolder &) = delete;

    const std::string &path() const { return m_path; }

  private:
    std::string m_path;
    struct stat m_made {};
};

// For tests of the folder walk: the real path of KRV_TEST_BIN, else /run for
// root, with every folder from "/" down root's or ours and closed to group and
// others; empty (the test skips) when neither is.
inline std::string UnsharedParent() {
    const char *bin = std::getenv("KRV_TEST_BIN");
    for (const char *candidate : {bin, ::geteuid() == 0 ? "/run" : nullptr}) {
        char real[PATH_MAX];
        if (!candidate || !::realpath(candidate, real))
            continue;
        bool closed = true;
        for (std::filesystem::path folder = real; closed; folder = folder.parent_path()) {
            struct stat info {};
            closed = ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                     (info.st_uid == 0 || info.st_uid == ::geteuid()) &&
                     !(info.st_mode & (S_IWGRP | S_IWOTH));
            if (folder == "/")
                break;
        }
        if (closed)
            return real;
    }
    return {};
}

} // namespace krv::test
