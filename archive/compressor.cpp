#include "archive/compressor.h"

#include "archive/format.h"

#include <cstdint>
#include <new>
#include <zlib.h>

namespace archive {

namespace {

// zlib's allocation callbacks: the compressor's memory comes from the
// program's own allocator, count x size bytes a request.
voidpf ZAlloc(voidpf, uInt items, uInt size) {
    if (size != 0 && items > SIZE_MAX / size) {
        return Z_NULL;
    }
    return ::operator new(static_cast<size_t>(items) * size, std::nothrow);
}

void ZFree(voidpf, voidpf address) {
    ::operator delete(address);
}

} // namespace

struct ChunkCompressor::State {
    z_stream stream{};
};

ChunkCompressor::ChunkCompressor(int zlibLevel) : level_(zlibLevel) {}

ChunkCompressor::~ChunkCompressor() {
    if (state_) {
        deflateEnd(&state_->stream);
    }
}

int32_t ChunkCompressor::Compress(const unsigned char* input, int n, unsigned char* output) {
    if (!state_) {
        // Started on first use, and again after a compressor that could not
        // start: every chunk tries.
        auto state = std::make_unique<State>();
        state->stream.zalloc = ZAlloc;
        state->stream.zfree = ZFree;
        state->stream.opaque = Z_NULL;
        if (deflateInit(&state->stream, level_) != Z_OK) {
            return 0;
        }
        state_ = std::move(state);
    } else if (deflateReset(&state_->stream) != Z_OK) {
        return 0;
    }
    z_stream& zs = state_->stream;
    zs.next_in = const_cast<Bytef*>(input);
    zs.avail_in = static_cast<uInt>(n);
    zs.next_out = output;
    zs.avail_out = static_cast<uInt>(kChunkSize);
    const int rc = deflate(&zs, Z_FINISH);
    if (rc == Z_STREAM_END) {
        return static_cast<int32_t>(zs.total_out);
    }
    if (rc == Z_OK) {
        // The zlib stream does not fit into a chunk: the bytes are stored.
        return -n;
    }
    // A compressor in an unknown state is not reused.
    deflateEnd(&zs);
    state_.reset();
    return 0;
}

CompressionPool::CompressionPool(int threads, int zlibLevel) : level_(zlibLevel) {
    if (threads <= 1) {
        inline_ = std::make_unique<ChunkCompressor>(zlibLevel);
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
