/*
 * Shared helpers for the setup tests. ScopedEnv records each variable's prior value before Set or
 * Unset changes it and puts them all back in its destructor. BinFolder, ReadFile and WriteFile
 * deal with build paths and whole-file input and output. StatusOfChild runs a function in a forked
 * child and returns the child's wait status.
 */
#include "support_env.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace krv::setup::test {

ScopedEnv::~ScopedEnv() {
    // Newest first, so a variable touched twice ends with its first value.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        // A saved nullopt means the variable was absent, so it is unset rather than set to an
        // empty value.
        if (it->second)
            ::setenv(it->first.c_str(), it->second->c_str(), 1);
        else
            ::unsetenv(it->first.c_str());
    }
}

// Runs before every change, so a name changed twice is saved twice; its first record holds the
// original value.
void ScopedEnv::Save(const char *name) {
    const char *value = std::getenv(name);
    m_saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
}

void ScopedEnv::Set(const char *name, const std::string &value) {
    Save(name);
    ::setenv(name, value.c_str(), 1);
}

void ScopedEnv::Unset(const char *name) {
    Save(name);
    ::unsetenv(name);
}

std::string BinFolder() {
    const char *bin = std::getenv("KRV_TEST_BIN");
    // An empty KRV_TEST_BIN counts as not set.
    if (bin && *bin)
        return bin;
    std::error_code ec;
    // If the link cannot be read, ec is set and the result is an empty string.
    return std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string &path, const std::string &content) {
    std::error_code ec;
    // Folder errors are ignored; the open below then fails and nothing is written.
    fs::create_directories(fs::path(path).parent_path(), ec);
    std::ofstream out(path, std::ios::binary);
    out << content;
}

int StatusOfChild(const std::function<int()> &body) {
    const pid_t child = ::fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return -1;
    }
    // The exit status keeps only the low 8 bits of what body returns, so a return of 256 reads
    // back as 0.
    if (child == 0)
        ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child) {
        ADD_FAILURE() << "waitpid failed";
        return -1;
    }
    return status;
}

} // namespace krv::setup::test
