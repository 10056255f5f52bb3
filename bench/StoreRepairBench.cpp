// The repair of a local store whose table list is lost (its MANIFEST zeroed, as a power loss or a
// stray write leaves it), for stores of 100 MB, 500 MB and 1 GB: the time ValueStorage takes to
// open it, and the memory the opening process holds at its peak: its anonymous memory (RssAnon,
// sampled every 10 ms: what the repair itself holds) and its resident set (VmHWM, which also
// counts the pages of tables mapped into memory, given back to the system at need).
// Each repair runs in a process of its own (this program again, "--repair <folder>"), on a copy of
// a store made with leveldb itself (once a run, or kept, below): values of 500 to 3,000 bytes under keys in random
// order, a tenth of them written over and a twentieth deleted, so that the tables hold older
// entries and deletions across their levels, as a store in use does.
// The repair's memory must not grow with the store: the ratio line holds the 1 GB store's peak
// anonymous memory to the 100 MB store's.

#include <benchmark/benchmark.h>

#include <leveldb/db.h>
#include <leveldb/write_batch.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "RatioReporter.h"
#include "Util/src/Logging.h"
#include "storage/ValueStorage.h"
#include "storage/VorlynEnv.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kMiB = 1024 * 1024;

// A figure of /proc/<pid>/status ("RssAnon:", "VmHWM:"), in KiB; 0 when it cannot be read.
uint64_t statusKib(const std::string& status, const char* field) {
    std::ifstream in(status);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0)
            return std::stoull(line.substr(std::string(field).size()));
    return 0;
}

std::string keyOf(uint64_t i) { return "*.bench.repair.item" + std::to_string(i * 2654435761u % 1000000007u); }

// A store of about `megabytes` of live values, written as the client writes: by leveldb, through
// the program's environment, uncompressed. Answers how many keys it holds.
uint64_t makeStore(const std::string& folder, uint64_t megabytes) {
    leveldb::Options options;
    options.create_if_missing = true;
    options.env = leveldb::VorlynEnv::instance();
    options.compression = leveldb::kNoCompression;
    leveldb::DB* opened = nullptr;
    if (!leveldb::DB::Open(options, folder, &opened).ok())
        return 0;
    std::unique_ptr<leveldb::DB> db(opened);
    std::mt19937_64 random(megabytes);
    std::string value;
    uint64_t live = 0;
    uint64_t keys = 0;
    for (uint64_t bytes = 0; bytes < megabytes * kMiB;) {
        leveldb::WriteBatch batch;
        for (int i = 0; i < 100; ++i, ++keys) {
            value.resize(500 + random() % 2500);
            for (char& c : value)
                c = static_cast<char>(random());
            batch.Put(keyOf(keys), value);
            bytes += value.size();
            ++live;
            if (keys % 10 == 9) {
                batch.Put(keyOf(keys - 5), value);
                bytes += value.size();
            }
            if (keys % 20 == 19) {
                batch.Delete(keyOf(keys - 7));
                --live;
            }
        }
        if (!db->Write(leveldb::WriteOptions(), &batch).ok())
            return 0;
    }
    return live;
}

// The stores of this run, made on first use and removed at its end; or, with
// BENCH_STORE_REPAIR_STORES naming a folder, kept there from run to run (a gigabyte takes minutes
// to make), beside a file saying how many keys each holds.
class Stores {
public:
    Stores() {
        if (const char* kept = std::getenv("BENCH_STORE_REPAIR_STORES"); kept && *kept)
            m_root = kept;
        else
            m_root = m_dir.path().toStdString();
    }
    const std::string& pristine(uint64_t megabytes, uint64_t* keys) {
        auto it = m_made.find(megabytes);
        if (it == m_made.end()) {
            const std::string folder = m_root + "/" + std::to_string(megabytes);
            const std::string count = folder + ".keys";
            uint64_t made = 0;
            if (!(std::ifstream(count) >> made) || made == 0) {
                fs::remove_all(folder);
                made = makeStore(folder, megabytes);
                std::ofstream(count) << made;
            }
            it = m_made.emplace(megabytes, Made{folder, made}).first;
        }
        *keys = it->second.keys;
        return it->second.folder;
    }
    std::string work() const { return m_root + "/work"; }

private:
    struct Made {
        std::string folder;
        uint64_t keys;
    };
    QTemporaryDir m_dir;
    std::string m_root;
    std::map<uint64_t, Made> m_made;
};

Stores& stores() {
    static Stores made;
    return made;
}

// A copy of `pristine` in `copy`, made of hard links but for a MANIFEST of zeros in a file of its
// own (the pristine one stays whole).
bool damagedCopy(const std::string& pristine, const std::string& copy) {
    std::error_code error;
    fs::remove_all(fs::path(copy).parent_path(), error);
    fs::create_directories(copy, error);
    for (const auto& entry : fs::directory_iterator(pristine, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "LOCK")
            continue;
        if (name.rfind("MANIFEST-", 0) == 0)
            std::ofstream(copy + "/" + name, std::ios::binary) << std::string(entry.file_size(), '\0');
        else
            fs::create_hard_link(entry.path(), copy + "/" + name, error);
    }
    return !error;
}

struct Repair {
    bool ok = false;
    double seconds = 0;
    uint64_t peakAnonKib = 0;
    uint64_t peakResidentKib = 0;
    uint64_t kept = 0;
};

// Opens the store in `folder` in a process of its own, sampling its anonymous memory until it has
// opened it.
Repair repairInChild(const std::string& folder) {
    Repair repair;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return repair;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    std::string self = fs::read_symlink("/proc/self/exe").string();
    std::string flag = "--repair";
    std::string target = folder;
    char* argv[] = {self.data(), flag.data(), target.data(), nullptr};
    pid_t child = 0;
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        return repair;
    }
    std::string lines;
    std::atomic<bool> opened{false};
    std::thread reader([&] {
        char buffer[256];
        for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) {
            lines.append(buffer, size_t(n));
            opened = lines.find('\n') != std::string::npos;
        }
    });
    // Up to the open's end: the count of the keys afterwards holds them all.
    const std::string status = "/proc/" + std::to_string(child) + "/status";
    int exitStatus = 0;
    while (::waitpid(child, &exitStatus, WNOHANG) == 0) {
        if (!opened)
            repair.peakAnonKib = std::max(repair.peakAnonKib, statusKib(status, "RssAnon:"));
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reader.join();
    ::close(out[0]);
    double seconds = 0;
    unsigned long long hwm = 0, kept = 0;
    repair.ok = WIFEXITED(exitStatus) && WEXITSTATUS(exitStatus) == 0 &&
                std::sscanf(lines.c_str(), "opened %lf peak %llu\nkept %llu", &seconds, &hwm, &kept) == 3;
    repair.seconds = seconds;
    repair.peakResidentKib = hwm;
    repair.kept = kept;
    return repair;
}

// The child: opens the store as the client does, says how long that took and its peak resident
// set then (a line of its own, which ends the sampling), and how many keys the store holds; a key
// the repair left out is said on the standard error, with why (the first few).
int repairHere(const std::string& folder) {
    int leftOut = 0;
    QObject::connect(&Vorlyn::Logging::instance(), &Vorlyn::Logging::log, [&leftOut](const QString& line) {
        if (line.contains(QStringLiteral(" : localStorageValueUnreadable : ")) && leftOut++ < 5)
            std::fprintf(stderr, "%s\n", line.toUtf8().constData());
    });
    const auto start = std::chrono::steady_clock::now();
    try {
        ValueStorage store(folder);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const uint64_t hwm = statusKib("/proc/self/status", "VmHWM:");
        std::printf("opened %.3f peak %llu\n", seconds, static_cast<unsigned long long>(hwm));
        std::fflush(stdout);
        std::printf("kept %zu\n", store.keysWithPrefix("").size());
        if (leftOut > 0)
            std::fprintf(stderr, "%d keys left out\n", leftOut);
        return 0;
    } catch (const ValueStorage::OpenError& e) {
        std::fprintf(stderr, "%s: %s\n", e.what(), e.reason().c_str());
        return 1;
    }
}

void BM_RepairFromTables(benchmark::State& state) {
    const uint64_t megabytes = uint64_t(state.range(0));
    uint64_t keys = 0;
    const std::string& pristine = stores().pristine(megabytes, &keys);
    if (keys == 0) {
        state.SkipWithError("the store could not be made");
        return;
    }
    Repair repair;
    for (auto _ : state) {
        const std::string copy = stores().work() + "/Local Storage";
        if (!damagedCopy(pristine, copy)) {
            state.SkipWithError("the store could not be copied");
            return;
        }
        repair = repairInChild(copy);
        std::error_code error;
        fs::remove_all(stores().work(), error);
        if (!repair.ok) {
            state.SkipWithError("the repair failed");
            return;
        }
        state.SetIterationTime(repair.seconds);
    }
    state.counters["peak_anon_MiB"] = double(repair.peakAnonKib) / 1024;
    state.counters["peak_rss_MiB"] = double(repair.peakResidentKib) / 1024;
    state.counters["keys"] = double(keys);
    state.counters["kept"] = double(repair.kept);
    if (repair.kept != keys)
        state.SkipWithError("the repair lost values");
}
BENCHMARK(BM_RepairFromTables)
    ->Arg(100)
    ->Arg(500)
    ->Arg(1000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--repair")
        return repairHere(argv[2]);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto anon = [&](int megabytes) {
        return reporter.counter("BM_RepairFromTables/" + std::to_string(megabytes) +
                                    "/iterations:1/manual_time",
                                "peak_anon_MiB");
    };
    std::printf("peak anonymous memory of the repair: 100 MB %.0f MiB, 500 MB %.0f MiB, 1 GB %.0f MiB\n", anon(100),
                anon(500), anon(1000));
    printRatio("store-repair-memory-1g-vs-100m", anon(1000) / anon(100), "<=", 1.5);
    const bool failed = reporter.failed("bench_store_repair");
    benchmark::Shutdown();
    return failed ? 1 : 0;
}
