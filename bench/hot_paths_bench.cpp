// Google Benchmark of quorin's hot paths, in process: loading N records (from
// a mappings file, as quorin does, and from an image already in memory), one
// top-level lookup over N records, and compressing a name against a full
// 512-byte message.
//
// The images are compiled from generated record text by the mappings tool's
// own compiler, the same text that bench/run.sh writes: N A records
// host0000000.bench. to host<N-1>.bench., the query for the last one.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "domain.h"
#include "encoding.h"
#include "lookup.h"
#include "message.h"
#include "record_table.h"
#include "zone_reader.h"

namespace {

std::string host_name(long i)
{
    char name[32];
    std::snprintf(name, sizeof name, "host%07ld.bench.", i);
    return name;
}

// The mappings image of `count` A records, compiled once per count.
const std::vector<std::uint8_t>& image_of(long count)
{
    static std::map<long, std::vector<std::uint8_t>> images;
    auto& image = images[count];
    if (image.empty() && count > 0) {
        std::string text;
        for (long i = 0; i < count; ++i)
            text += host_name(i) + " 300 A 10." + std::to_string(i >> 16 & 0xFF) + "." +
                    std::to_string(i >> 8 & 0xFF) + "." + std::to_string(i & 0xFF) + "\n";
        std::string error;
        auto compiled = compile_records(text, "bench.zone", error);
        if (!compiled) {
            std::fprintf(stderr, "bench: %s\n", error.c_str());
            std::abort();
        }
        image = std::move(*compiled);
    }
    return image;
}

void set_per_record(benchmark::State& state)
{
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.counters["ns_per_record"] = benchmark::Counter(
        static_cast<double>(state.range(0)) * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

// The mappings file of `count` records, written once per count into a
// folder of its own that is removed when the program ends.
const std::string& file_of(long count)
{
    static std::string folder;
    static std::map<long, std::string> files;
    if (folder.empty()) {
        char name[] = "/tmp/quorin-bench-XXXXXX";
        if (mkdtemp(name) == nullptr) {
            std::perror("bench: mkdtemp");
            std::abort();
        }
        folder = name;
        std::atexit([] {
            for (const auto& [n, path] : files)
                unlink(path.c_str());
            rmdir(folder.c_str());
        });
    }
    auto& path = files[count];
    if (path.empty()) {
        path = folder + "/mappings-" + std::to_string(count) + ".bin";
        const auto& image = image_of(count);
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    }
    return path;
}

// The load of N records as quorin does it: the file read whole with one
// request, then the table built over it (the file is in the page cache).
void load_file(benchmark::State& state)
{
    const std::string& path = file_of(state.range(0));
    for (auto _ : state) {
        auto table = build_lookup_table(path.c_str());
        benchmark::DoNotOptimize(table);
        if (!table)
            state.SkipWithError("file refused");
    }
    set_per_record(state);
}

// The load of N records from an image already in memory, which the table
// copies.
void load_records(benchmark::State& state)
{
    const auto& image = image_of(state.range(0));
    for (auto _ : state) {
        std::string fault;
        auto table = parse_mappings(image, fault);
        benchmark::DoNotOptimize(table);
        if (!table)
            state.SkipWithError("image refused");
    }
    set_per_record(state);
}

// One top-level lookup of the last record's name, type A, over N records.
void lookup_last(benchmark::State& state)
{
    std::string fault;
    const auto table = parse_mappings(image_of(state.range(0)), fault);
    const std::vector<std::uint8_t> name = convert_domain(host_name(state.range(0) - 1));
    for (auto _ : state) {
        lookup_result result = lookup(*table, terminated_name(name), TYPE_A, 1);
        benchmark::DoNotOptimize(result);
    }
    set_per_record(state);
}

// A name against a full message: the message is 512 bytes of owner names
// that share the name's last label only, so every suffix but the last is
// searched for through the whole message.
void compress_full_message(benchmark::State& state)
{
    message_buffer buffer{};
    std::size_t at = HEADER_LENGTH;
    for (long i = 0; at + 24 < BUFFER_LENGTH; ++i) {
        const std::vector<std::uint8_t> name = convert_domain("other" + std::to_string(i) + ".zone.bench.");
        const auto terminated = terminated_name(name);
        std::copy(terminated.begin(), terminated.end(), buffer.begin() + static_cast<long>(at));
        at += terminated.size() + 10;
    }
    const std::vector<std::uint8_t> name = convert_domain("www.deep.name.in.bench.");
    for (auto _ : state) {
        auto encoded = compress(buffer, terminated_name(name));
        benchmark::DoNotOptimize(encoded);
    }
}

BENCHMARK(load_file)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(load_records)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(lookup_last)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(compress_full_message)->Unit(benchmark::kNanosecond);

} // namespace

BENCHMARK_MAIN();
