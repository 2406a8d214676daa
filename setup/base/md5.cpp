/*
 * Computes MD5 digests of files through OpenSSL's EVP interface, optionally leaving out a given
 * number of trailing bytes, and compares them with expected hexadecimal text. The path-based calls
 * open the file and hand the descriptor to ComputeOpenFileMd5, which does all the reading; the hex
 * and verify helpers build on that digest.
 */
#include "md5.h"

#include "paths.h"
#include "unique_fd.h"

#include <cerrno>
#include <memory>
#include <vector>

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

namespace krv::setup {

namespace {

constexpr std::size_t kBlockSize = 65536;

// Lets a unique_ptr free the EVP context on every return path.
struct MdCtxDeleter {
    void operator()(EVP_MD_CTX *ctx) const { EVP_MD_CTX_free(ctx); }
};

} // namespace

bool ComputeFileMd5(std::string_view path, uint64_t trailingBytes, Md5Digest &digest) {
    const UniqueFd file = OpenForReading(ToNativePath(path));
    return file.valid() && ComputeOpenFileMd5(file.get(), trailingBytes, digest);
}

bool ComputeOpenFileMd5(int fd, uint64_t trailingBytes, Md5Digest &digest) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0)
        return false;
    auto size = static_cast<uint64_t>(st.st_size);
    // A file of exactly trailingBytes bytes, or a shorter one, leaves nothing to hash and fails:
    // size 16 with 16 trailing bytes gives false, while size 1000 with 16 hashes the first 984.
    if (size <= trailingBytes)
        return false;
    uint64_t remaining = size - trailingBytes;

    std::unique_ptr<EVP_MD_CTX, MdCtxDeleter> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr) != 1)
        return false;
    std::vector<unsigned char> block(kBlockSize);
    uint64_t offset = 0;
    while (remaining > 0) {
        std::size_t want =
            remaining < kBlockSize ? static_cast<std::size_t>(remaining) : kBlockSize;
        // pread reads at an explicit offset, so the descriptor's own file position stays
        // untouched; 100000 bytes take two reads, 65536 and then 34464.
        ssize_t got = ::pread(fd, block.data(), want, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        // A zero read before the counted bytes are in means the file ended early, so the digest is
        // refused rather than taken over too few bytes.
        if (got <= 0)
            return false; // read error, or the file shrank under us
        if (EVP_DigestUpdate(ctx.get(), block.data(), static_cast<std::size_t>(got)) != 1)
            return false;
        remaining -= static_cast<uint64_t>(got);
        offset += static_cast<uint64_t>(got);
    }
    unsigned int length = 0;
    unsigned char out[EVP_MAX_MD_SIZE];
    // The length check guards the copy into the 16-byte digest.
    if (EVP_DigestFinal_ex(ctx.get(), out, &length) != 1 || length != digest.size())
        return false;
    std::copy(out, out + digest.size(), digest.begin());
    return true;
}

std::string Md5Hex(const Md5Digest &digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0x0F];
    }
    return hex;
}

namespace {

// Reads exactly 32 characters of expectedHex without a bound check, so both callers test the size
// first. Upper-case A to F are folded to lower case, since Md5Hex writes lower case.
bool MatchesHex(std::string_view expectedHex, const std::string &actual) {
    for (std::size_t i = 0; i < 32; ++i) {
        char e = expectedHex[i];
        if (e >= 'A' && e <= 'F')
            e = static_cast<char>(e - 'A' + 'a');
        if (e != actual[i])
            return false;
    }
    return true;
}

} // namespace

bool ComputeFileMd5Hex(std::string_view path, uint64_t trailingBytes, std::string &hex) {
    Md5Digest digest;
    if (!ComputeFileMd5(path, trailingBytes, digest))
        return false;
    hex = Md5Hex(digest);
    return true;
}

bool VerifyFileMd5(std::string_view path, std::string_view expectedHex, uint64_t trailingBytes) {
    Md5Digest digest;
    return expectedHex.size() >= 32 && ComputeFileMd5(path, trailingBytes, digest) &&
           MatchesHex(expectedHex, Md5Hex(digest));
}

bool VerifyOpenFileMd5(int fd, std::string_view expectedHex) {
    Md5Digest digest;
    return expectedHex.size() >= 32 && ComputeOpenFileMd5(fd, 0, digest) &&
           MatchesHex(expectedHex, Md5Hex(digest));
}

} // namespace krv::setup
