// Runs a fuzz target (LLVMFuzzerTestOneInput) without libFuzzer: replays
// every file and folder named on the command line, then feeds mutations of
// them (and random bytes) until -max_total_time seconds or -runs inputs.
// The flags follow libFuzzer's, so scripts can drive either build alike;
// -timeout (seconds per input) and -rss_limit_mb (here a cap on the address
// space) make a hang or a blow-up end the run as a finding.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

// The fuzz target linked into this driver; it is called once per input, and its return value is
// ignored.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// A weak declaration, so the target may leave it out; the address is then null and the call in
// main is skipped.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {
using Bytes = std::vector<uint8_t>;

Bytes readAll(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

void mutate(Bytes& b, std::mt19937_64& rng, const std::vector<Bytes>& corpus)
{
    // Each call applies between one and eight steps, and each step picks one of seven operations
    // on the same buffer, so their effects stack.
    const int steps = 1 + int(rng() % 8);
    for (int s = 0; s < steps; ++s) {
        switch (rng() % 7) {
        case 0: // flip a bit
            if (!b.empty()) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: // random byte
            if (!b.empty()) b[rng() % b.size()] = uint8_t(rng());
            break;
        case 2: // interesting value
            // At least four bytes are needed so that the four-byte write fits; with size 4 the
            // offset is rng() % 1 = 0. The value is copied in host byte order.
            if (b.size() >= 4) {
                static const uint32_t vals[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFFFF, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
                const uint32_t v = vals[rng() % std::size(vals)];
                std::memcpy(&b[rng() % (b.size() - 3)], &v, 4);
            }
            break;
        case 3: // truncate
            // The new length is always shorter, possibly zero; for example, size 10 becomes a
            // length from 0 to 9.
            if (!b.empty()) b.resize(rng() % b.size());
            break;
        case 4: // insert random bytes
        {
            // The bytes go before an existing byte, or at 0 when the buffer is empty, so this case
            // is what grows an empty buffer.
            const size_t at = b.empty() ? 0 : rng() % b.size();
            const size_t n = 1 + rng() % 16;
            for (size_t i = 0; i < n; ++i) b.insert(b.begin() + long(at), uint8_t(rng()));
            break;
        }
        case 5: // duplicate a slice
            // Runs only for sizes from 3 up to below 1 MiB, which caps growth. Since n is at most
            // size minus from, the slice stays inside b, and it is copied out first because the
            // insert invalidates iterators into b.
            if (b.size() > 2 && b.size() < (1u << 20)) {
                const size_t from = rng() % b.size();
                const size_t n = 1 + rng() % (b.size() - from);
                Bytes slice(b.begin() + long(from), b.begin() + long(from + n));
                b.insert(b.begin() + long(rng() % b.size()), slice.begin(), slice.end());
            }
            break;
        case 6: // splice with another input
            if (!corpus.empty()) {
                const Bytes& other = corpus[rng() % corpus.size()];
                if (!other.empty() && !b.empty()) {
                    // Keeps b's first cut bytes, where cut is less than the size, and appends the
                    // other input's tail from a random start.
                    const size_t cut = rng() % b.size();
                    const size_t from = rng() % other.size();
                    b.resize(cut);
                    b.insert(b.end(), other.begin() + long(from), other.end());
                }
            }
            break;
        }
    }
}

void onTimeout(int)
{
    // The SIGALRM handler uses only write and _exit, both callable from a signal handler, and ends
    // with status 70 so a hang reads as a finding.
    static const char text[] = "fuzz driver: an input ran past -timeout\n";
    (void)!write(2, text, sizeof text - 1);
    _exit(70);
}

#if defined(__SANITIZE_ADDRESS__)
#define ORV_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_FUZZ_ASAN 1
#endif
#endif

// AddressSanitizer maps far more address space than it uses: no cap there.
void limitMemory(long long megabytes)
{
#ifdef ORV_FUZZ_ASAN
    // Forces the cap to zero, which the check below treats as no limit.
    megabytes = 0;
#endif
    if (megabytes <= 0)
        return;
    // Sets the soft and hard address-space limit to the same value, so allocations past it fail;
    // for example, 2048 MB gives 2147483648 bytes.
    const rlim_t bytes = rlim_t(megabytes) * 1024 * 1024;
    const rlimit limit{bytes, bytes};
    setrlimit(RLIMIT_AS, &limit);
}

int runOne(const Bytes& b, unsigned timeoutSeconds)
{
    // alarm(0) leaves the timer off when no timeout was given. Resetting it after the call makes
    // the limit apply to each input on its own.
    alarm(timeoutSeconds);
    const int r = LLVMFuzzerTestOneInput(b.data(), b.size());
    alarm(0);
    return r;
}
} // namespace

int main(int argc, char** argv)
{
    // Runs before the flags are read, so it may change argc and argv.
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    double maxSeconds = 10;
    long long maxRuns = -1;
    unsigned timeoutSeconds = 0;
    long long memoryMb = 0;
    uint64_t seed = std::random_device{}();
    std::vector<Bytes> corpus;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // rfind with position 0 is a prefix test, and the offset is the prefix's length:
        // "-max_total_time=" has 16 characters. A malformed number reads as 0.
        if (a.rfind("-max_total_time=", 0) == 0) maxSeconds = std::atof(a.c_str() + 16);
        else if (a.rfind("-runs=", 0) == 0) maxRuns = std::atoll(a.c_str() + 6);
        else if (a.rfind("-timeout=", 0) == 0) timeoutSeconds = unsigned(std::atoi(a.c_str() + 9));
        else if (a.rfind("-rss_limit_mb=", 0) == 0) memoryMb = std::atoll(a.c_str() + 14);
        else if (a.rfind("-seed=", 0) == 0) seed = std::strtoull(a.c_str() + 6, nullptr, 10);
        else if (a.rfind("-", 0) == 0) continue; // other libFuzzer flags
        else if (std::filesystem::is_directory(a)) {
            // Each regular file in the folder and its subfolders becomes one corpus entry.
            for (const auto& e : std::filesystem::recursive_directory_iterator(a))
                if (e.is_regular_file()) corpus.push_back(readAll(e.path()));
        } else if (std::filesystem::exists(a)) corpus.push_back(readAll(a));
    }
    // The seed is printed so that a run can be repeated with -seed.
    std::fprintf(stderr, "fuzz driver: %zu seed inputs, seed %llu\n", corpus.size(), (unsigned long long)seed);
    // The handler and the memory cap are set before the replay, so seed inputs are bounded too.
    std::signal(SIGALRM, onTimeout);
    limitMemory(memoryMb);
    for (const Bytes& b : corpus)
        runOne(b, timeoutSeconds);

    std::mt19937_64 rng(seed);
    const auto start = std::chrono::steady_clock::now();
    long long runs = 0;
    // A negative maxRuns leaves only the time bound. Time is checked before each input, so an
    // input that has started always runs to its end.
    while (maxRuns < 0 || runs < maxRuns) {
        if (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() > maxSeconds) break;
        Bytes b;
        // About one input in ten, and every input when the corpus is empty, starts as up to 4095
        // random bytes; the others start as a copy of a corpus entry.
        if (corpus.empty() || rng() % 10 == 0) {
            b.resize(rng() % 4096);
            for (auto& x : b) x = uint8_t(rng());
        } else {
            b = corpus[rng() % corpus.size()];
        }
        // Only the copy is changed; the corpus never grows.
        mutate(b, rng, corpus);
        runOne(b, timeoutSeconds);
        ++runs;
    }
    // Reaching this line means no input aborted, crashed or ran past the timeout.
    std::fprintf(stderr, "fuzz driver: %lld runs, no crash\n", runs);
    return 0;
}
