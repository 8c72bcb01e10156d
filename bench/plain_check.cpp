// The floor of the up-to-date check: two plain threads over a list of records, each record's media file
// stat'ed and the digest of its date-and-size text made, its marker file read and digested. Usage:
// zelvo-plain-check LIST, where each line of LIST is "MEDIA_PATH<TAB>MARKER_PATH". Prints how many records
// it checked.
#include <openssl/evp.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// One record of the list, filled in while main still runs alone. The worker threads later only
// read the vector, so they share it without a lock.
struct Entry
{
    std::string media;
    std::string marker;
};

// EVP_DigestInit_ex starts the context afresh, so a thread can use one context for all its
// digests. The caller's out must have room for the digest md produces; EVP_MAX_MD_SIZE bytes is
// enough for any.
void Digest(EVP_MD_CTX *ctx, const EVP_MD *md, const void *data, size_t size, unsigned char *out)
{
    unsigned int n = 0;
    EVP_DigestInit_ex(ctx, md, nullptr);
    EVP_DigestUpdate(ctx, data, size);
    EVP_DigestFinal_ex(ctx, out, &n);
}
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelvo-plain-check LIST\n");
        return 2;
    }
    std::vector<Entry> entries;
    {
        FILE *f = std::fopen(argv[1], "r");
        if (!f) {
            std::perror(argv[1]);
            return 1;
        }
        char *line = nullptr;
        size_t cap = 0;
        ssize_t n;
        // getline allocates and enlarges the one line buffer as needed, so it is freed once, after
        // the loop.
        while ((n = getline(&line, &cap, f)) > 0) {
            std::string s(line, size_t(n));
            while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
                s.pop_back();
            // The first tab splits the line; a line without one is dropped and is missing from the
            // total printed below.
            const size_t tab = s.find('\t');
            if (tab != std::string::npos)
                entries.push_back({s.substr(0, tab), s.substr(tab + 1)});
        }
        free(line);
        std::fclose(f);
    }
    // The next record to take. fetch_add gives each index to one thread only; relaxed order is
    // enough because the entries no longer change.
    std::atomic<size_t> next{0};
    std::atomic<size_t> current{0};
    auto work = [&] {
        // Fetched once per thread, so that the lookup of the algorithm is not repeated for each
        // record.
        EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
        EVP_MD_CTX *ctx = EVP_MD_CTX_new();
        std::vector<char> buffer(1 << 16);
        unsigned char digest[EVP_MAX_MD_SIZE];
        size_t ok = 0;
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < entries.size();) {
            struct stat st;
            if (::stat(entries[i].media.c_str(), &st) == 0) {
                struct tm utc;
                gmtime_r(&st.st_mtim.tv_sec, &utc);
                char text[80];
                // The size follows the zone without a space: 5 bytes dated at the epoch give
                // "1970-01-01 00:00:00 +00005".
                const int len = std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d +0000%d",
                                              utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour,
                                              utc.tm_min, utc.tm_sec, int(st.st_size));
                Digest(ctx, md, text, size_t(len), digest);
                ++ok;
            }
            const int fd = ::open(entries[i].marker.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                const ssize_t got = ::read(fd, buffer.data(), buffer.size());
                ::close(fd);
                if (got > 0)
                    Digest(ctx, md, buffer.data(), size_t(got), digest);
            }
        }
        // Added once per thread, so the loop itself shares nothing but the index counter.
        current += ok;
        EVP_MD_CTX_free(ctx);
        EVP_MD_free(md);
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    std::printf("checked %zu records, %zu media files present\n", entries.size(), current.load());
    // Only a media file that can't be stat'ed makes the result 1; a missing marker does not, and
    // an empty list gives 0.
    return current.load() == entries.size() ? 0 : 1;
}
