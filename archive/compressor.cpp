#include "archive/compressor.h"

#include "archive/format.h"

#include <cstdint>
#include <libdeflate.h>
#include <mutex>
#include <new>

namespace archive {

namespace {

// libdeflate's memory comes from the program's own allocator, so that the
// compressors are counted and can be refused like the rest of its memory.
void* DeflateAlloc(size_t size) {
    return ::operator new(size, std::nothrow);
}

void DeflateFree(void* address) {
    ::operator delete(address);
}

std::once_flag gAllocatorSet;

} // namespace

struct ChunkCompressor::State {
    libdeflate_compressor* compressor = nullptr;
};

ChunkCompressor::ChunkCompressor(int level) : level_(level) {
    std::call_once(gAllocatorSet,
                   [] { libdeflate_set_memory_allocator(DeflateAlloc, DeflateFree); });
}

ChunkCompressor::~ChunkCompressor() {
    if (state_) {
        libdeflate_free_compressor(state_->compressor);
    }
}

int32_t ChunkCompressor::Compress(const unsigned char* input, int n, unsigned char* output) {
    if (!state_) {
        // Made on first use, and again after a compressor that could not be
        // made: every chunk tries.
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(level_);
        if (compressor == nullptr) {
            return 0;
        }
        state_ = std::make_unique<State>();
        state_->compressor = compressor;
    }
    // The whole chunk is one zlib stream; 0 means that the stream does not
    // fit into a chunk, and the bytes are then stored.
    const size_t length = libdeflate_zlib_compress(
        state_->compressor, input, static_cast<size_t>(n), output, static_cast<size_t>(kChunkSize));
    if (length == 0) {
        return -n;
    }
    return static_cast<int32_t>(length);
}

CompressionPool::CompressionPool(int threads, int level) : level_(level) {
    if (threads <= 1) {
        inline_ = std::make_unique<ChunkCompressor>(level);
        return;
    }
    for (int i = 0; i < threads; ++i) {
        workers_.emplace_back([this] { Work(); });
    }
}

CompressionPool::~CompressionPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
}

void CompressionPool::Submit(Group& group, size_t count) {
    if (inline_) {
        for (size_t i = 0; i < count; ++i) {
            ChunkJob& job = group.jobs_[i];
            job.length = inline_->Compress(job.input.data(), job.size, job.output.data());
        }
        group.pending_ = 0;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        group.pending_ = count;
        for (size_t i = 0; i < count; ++i) {
            tasks_.push_back({&group, &group.jobs_[i]});
        }
    }
    wake_.notify_all();
}

void CompressionPool::Wait(Group& group) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&group] { return group.pending_ == 0; });
}

void CompressionPool::Work() {
    ChunkCompressor compressor(level_);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return ending_ || !tasks_.empty(); });
        if (tasks_.empty()) {
            return; // ending, and nothing left
        }
        Task task = tasks_.front();
        tasks_.pop_front();
        lock.unlock();
        task.job->length =
            compressor.Compress(task.job->input.data(), task.job->size, task.job->output.data());
        lock.lock();
        if (--task.group->pending_ == 0) {
            done_.notify_all();
        }
    }
}

int DefaultCompressionThreads() {
    unsigned cores = std::thread::hardware_concurrency();
    return cores == 0 ? 1 : static_cast<int>(cores);
}

} // namespace archive
