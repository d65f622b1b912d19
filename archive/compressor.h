#pragma once
// Compression of chunks for the archive writer: one compressor reused for
// chunk after chunk, and a pool of threads that each own one.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace archive {

// One whole-buffer compressor (libdeflate at a fixed level, 0 to 12) that
// writes each chunk as one zlib stream (RFC 1950). It keeps no state from
// one chunk to the next: the same chunk gives the same bytes whatever came
// before it, on whichever thread.
class ChunkCompressor {
  public:
    explicit ChunkCompressor(int level);
    ~ChunkCompressor();
    ChunkCompressor(const ChunkCompressor&) = delete;
    ChunkCompressor& operator=(const ChunkCompressor&) = delete;

    // Compresses n bytes (1 to kChunkSize) into output, which has room for
    // kChunkSize bytes. Returns the chunk record's length: the zlib stream's
    // length, or -n when the stream does not fit (the bytes are then
    // stored), or 0 when the compressor cannot be made (no memory).
    int32_t Compress(const unsigned char* input, int n, unsigned char* output);

  private:
    struct State;
    std::unique_ptr<State> state_;
    int level_;
};

// One chunk to compress: its bytes in, the record's bytes out.
struct ChunkJob {
    std::vector<unsigned char> input;  // kChunkSize bytes of room
    std::vector<unsigned char> output; // kChunkSize bytes of room
    int size = 0;                      // bytes of input used
    int32_t length = 0;                // as ChunkCompressor::Compress returns
};

// Compresses groups of chunk jobs on a number of threads. With one thread
// the jobs are compressed by the caller, at Submit.
class CompressionPool {
  public:
    CompressionPool(int threads, int level); // level as ChunkCompressor's
    ~CompressionPool();                      // waits for the jobs under way, then ends the threads
    CompressionPool(const CompressionPool&) = delete;
    CompressionPool& operator=(const CompressionPool&) = delete;

    // A group of jobs that is submitted and waited for as one.
    class Group {
      public:
        std::vector<ChunkJob>& Jobs() { return jobs_; }

      private:
        friend class CompressionPool;
        std::vector<ChunkJob> jobs_;
        size_t pending_ = 0; // of those, not yet compressed
    };

    // Compresses the group's first count jobs (in the background when there
    // are threads); the group must not be touched until Wait returns.
    void Submit(Group& group, size_t count);
    // Waits until every job submitted with the group is compressed.
    void Wait(Group& group);

  private:
    struct Task {
        Group* group;
        ChunkJob* job;
    };
    void Work();

    int level_;
    std::unique_ptr<ChunkCompressor> inline_; // for one thread
    std::mutex mutex_;
    std::condition_variable wake_; // a task or the end for the workers
    std::condition_variable done_; // a group's last job for Wait
    std::deque<Task> tasks_;
    bool ending_ = false;
    std::vector<std::thread> workers_;
};

// The number of threads that compress by default: every core.
int DefaultCompressionThreads();

} // namespace archive
