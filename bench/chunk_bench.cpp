// The limit of a one-thread pack: compressing the chunks of a corpus with
// one compressor, nothing read from disk or written. bench/run compares
// `quirebind-cli pack --threads 1` with it.
//
//   QB_BENCH_CORPUS=FOLDER qb_chunk_bench [--benchmark options]
//
// Up to 64 MiB of chunks are taken from the corpus's files (every file's
// first chunks, in name order, spread over the whole corpus).

#include "archive/compressor.h"
#include "archive/format.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr size_t kSampleBytes = 64u << 20;

std::vector<std::string> LoadChunks() {
    std::vector<std::string> chunks;
    const char* folder = std::getenv("QB_BENCH_CORPUS");
    if (folder == nullptr) {
        return chunks;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    uintmax_t total = 0;
    for (const auto& file : files) {
        total += std::filesystem::file_size(file);
    }
    // Every step-th chunk, so that the sample spans the corpus.
    const uintmax_t step = std::max<uintmax_t>(1, total / kSampleBytes);
    uintmax_t index = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        for (size_t at = 0; at < bytes.size(); at += archive::kChunkSize) {
            if (index++ % step == 0) {
                chunks.push_back(bytes.substr(at, archive::kChunkSize));
            }
        }
    }
    return chunks;
}

const std::vector<std::string>& Chunks() {
    static const std::vector<std::string> chunks = LoadChunks();
    return chunks;
}

void CompressChunks(benchmark::State& state) {
    const std::vector<std::string>& chunks = Chunks();
    if (chunks.empty()) {
        state.SkipWithError("QB_BENCH_CORPUS names no folder of files");
        return;
    }
    archive::ChunkCompressor compressor(static_cast<int>(state.range(0)));
    std::vector<unsigned char> output(archive::kChunkSize);
    int64_t bytes = 0;
    int64_t written = 0;
    for (auto _ : state) {
        for (const std::string& chunk : chunks) {
            int32_t length =
                compressor.Compress(reinterpret_cast<const unsigned char*>(chunk.data()),
                                    static_cast<int>(chunk.size()), output.data());
            benchmark::DoNotOptimize(length);
            bytes += static_cast<int64_t>(chunk.size());
            written += length < 0 ? -length : length;
        }
    }
    state.SetBytesProcessed(bytes);
    // Compressed size over input size, stored chunks at their own size.
    state.counters["ratio"] =
        bytes > 0 ? static_cast<double>(written) / static_cast<double>(bytes) : 0;
}

} // namespace

BENCHMARK(CompressChunks)->Arg(1)->Arg(9)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
