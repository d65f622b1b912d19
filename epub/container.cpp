#include "epub/container.h"

#include "platform/workahead.h"

#include <zip.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>

namespace epub {

namespace {

// An independent file as it was made: its bytes compressed, with their
// size and CRC, or why it could not be made.
struct Made {
    std::string compressed; // raw DEFLATE
    uint64_t size = 0;
    uLong crc = 0;
    std::optional<std::string> failure;
    std::string bytes; // until written is told them
};

// DEFLATE at the highest level, without a zlib header, as ZIP holds it.
std::string Deflate(const std::string& bytes) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        throw std::bad_alloc();
    }
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::bad_alloc(); // the bound is always enough
    }
    return out;
}

Made MakeIndependent(const Producer& produce) {
    Made made;
    try {
        made.bytes = produce();
        if (made.bytes.size() > UINT32_MAX / 2) {
            throw std::length_error("a file of the package is too large to be compressed");
        }
        made.size = made.bytes.size();
        made.crc = crc32(0, reinterpret_cast<const Bytef*>(made.bytes.data()),
                         static_cast<uInt>(made.bytes.size()));
        made.compressed = Deflate(made.bytes);
    } catch (const std::exception& e) {
        made.failure = e.what();
    }
    return made;
}

// What a zip_source_function reads from: one file, made when libzip first
// asks for its size (just before it writes the file), so that its size is
// known and libzip writes no ZIP64 extra field for it. An independent file
// is taken, made and compressed, from the work ahead and handed to libzip
// as compressed data.
struct Source {
    const Producer* produce = nullptr;
    std::optional<std::string> bytes;
    size_t position = 0;
    std::string* failure = nullptr; // the first exception's message
    zip_error_t error;
    // An independent file: where it is made, and whom to tell its bytes.
    platform::WorkAhead<Made>* ahead = nullptr;
    size_t ordinal = 0;
    const Written* written = nullptr;
    bool taken = false;
    uint64_t size = 0;
    uint64_t compressedSize = 0;
    uLong crc = 0;

    bool Fail(const std::string& message) {
        if (failure->empty()) {
            *failure = message;
        }
        zip_error_set(&error, ZIP_ER_INTERNAL, 0);
        return false;
    }

    bool Make() {
        if (bytes) {
            return true;
        }
        if (ahead != nullptr) {
            if (taken) {
                return Fail("a file of the package was asked for twice");
            }
            taken = true;
            Made made = ahead->Take(ordinal);
            if (made.failure) {
                return Fail(*made.failure);
            }
            try {
                (*written)(made.bytes);
            } catch (const std::exception& e) {
                return Fail(e.what());
            }
            size = made.size;
            crc = made.crc;
            compressedSize = made.compressed.size();
            bytes = std::move(made.compressed);
            return true;
        }
        try {
            bytes = (*produce)();
            return true;
        } catch (const std::exception& e) {
            return Fail(e.what());
        }
    }
};

zip_int64_t ReadSource(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<Source*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        if (!source->Make()) {
            return -1;
        }
        source->position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        size_t n = std::min<size_t>(length, source->bytes->size() - source->position);
        std::memcpy(data, source->bytes->data() + source->position, n);
        source->position += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        source->bytes.reset();
        return 0;
    case ZIP_SOURCE_STAT: {
        // An independent file is made once: its sizes stay known after its
        // bytes are gone.
        if (!(source->ahead != nullptr && source->taken) && !source->Make()) {
            return -1;
        }
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        if (source->ahead != nullptr) {
            // Compressed already: libzip writes the bytes as they are.
            st->size = source->size;
            st->comp_size = source->compressedSize;
            st->crc = static_cast<zip_uint32_t>(source->crc);
            st->comp_method = ZIP_CM_DEFLATE;
            st->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
            return sizeof(*st);
        }
        st->size = source->bytes->size();
        st->valid |= ZIP_STAT_SIZE;
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_FREE:
        zip_error_fini(&source->error);
        delete source;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

struct Callbacks {
    const std::function<void(double)>* progress;
    const std::atomic<bool>* cancel;
};

void OnProgress(zip_t*, double done, void* state) {
    auto* callbacks = static_cast<Callbacks*>(state);
    if (*callbacks->progress) {
        (*callbacks->progress)(done);
    }
}

int OnCancel(zip_t*, void* state) {
    auto* callbacks = static_cast<Callbacks*>(state);
    return callbacks->cancel != nullptr && callbacks->cancel->load() ? 1 : 0;
}

std::string ZipMessage(zip_error_t* error) {
    return zip_error_strerror(error);
}

} // namespace

void ContainerWriter::Add(std::string name, Producer produce) {
    files_.push_back({std::move(name), std::move(produce), {}});
}

void ContainerWriter::AddIndependent(std::string name, Producer produce, Written written) {
    files_.push_back({std::move(name), std::move(produce), std::move(written)});
}

platform::RunOutcome ContainerWriter::Write(const std::string& path, time_t modified,
                                            const std::function<void(double)>& progress,
                                            const std::atomic<bool>* cancel, unsigned threads) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (zip == nullptr) {
        zip_error_t zipError;
        zip_error_init_with_code(&zipError, code);
        std::string error = "Cannot create " + path + ": " + ZipMessage(&zipError);
        zip_error_fini(&zipError);
        return platform::RunOutcome::Failed(error);
    }
    std::string failure;
    auto fail = [&](const std::string& message) {
        zip_discard(zip);
        return platform::RunOutcome::Failed(message);
    };

    const Producer mimetype = [] { return std::string("application/epub+zip"); };
    std::vector<File> files;
    files.push_back({"mimetype", mimetype, {}});
    files.insert(files.end(), files_.begin(), files_.end());
    std::vector<size_t> independent; // by ordinal, the file's index
    for (size_t i = 0; i < files.size(); ++i) {
        if (files[i].written) {
            independent.push_back(i);
        }
    }
    // Declared after the files, whose producers it runs: on every way out
    // it ends the work under way before they go.
    platform::WorkAhead<Made> ahead(independent.size(), threads, [&](size_t ordinal) {
        return MakeIndependent(files[independent[ordinal]].produce);
    });
    size_t ordinal = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        auto* state = new Source;
        state->produce = &files[i].produce;
        state->failure = &failure;
        if (files[i].written) {
            state->ahead = &ahead;
            state->ordinal = ordinal++;
            state->written = &files[i].written;
        }
        zip_error_init(&state->error);
        zip_source_t* source = zip_source_function(zip, ReadSource, state);
        if (source == nullptr) {
            delete state;
            return fail("Cannot add " + files[i].name + ": " + zip_strerror(zip));
        }
        zip_int64_t index = zip_file_add(zip, files[i].name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(source);
            return fail("Cannot add " + files[i].name + ": " + zip_strerror(zip));
        }
        zip_uint64_t at = static_cast<zip_uint64_t>(index);
        // The mimetype file is stored, so that its bytes stand at a fixed place.
        if (zip_set_file_compression(zip, at, i == 0 ? ZIP_CM_STORE : ZIP_CM_DEFLATE, 0) != 0 ||
            zip_file_set_mtime(zip, at, modified, 0) != 0) {
            return fail("Cannot add " + files[i].name + ": " + zip_strerror(zip));
        }
    }

    Callbacks callbacks{&progress, cancel};
    zip_register_progress_callback_with_state(zip, 0.001, OnProgress, nullptr, &callbacks);
    zip_register_cancel_callback_with_state(zip, OnCancel, nullptr, &callbacks);
    if (zip_close(zip) != 0) {
        zip_error_t* zipError = zip_get_error(zip);
        if (zip_error_code_zip(zipError) == ZIP_ER_CANCELLED) {
            zip_discard(zip);
            return platform::RunOutcome::Cancelled("Cancelled");
        }
        return fail(!failure.empty() ? failure
                                     : "Cannot write " + path + ": " + ZipMessage(zipError));
    }
    return platform::RunOutcome::Done();
}

} // namespace epub
