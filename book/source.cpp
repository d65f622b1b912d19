#include "book/source.h"

#include "archive/format.h"
#include "platform/paths.h"

#include <mutex>
#include <utility>

namespace book {

const SourceEntry* Source::Find(std::string_view name) const {
    auto found = byName_.find(platform::LowerAscii(name));
    return found == byName_.end() ? nullptr : &entries_[found->second];
}

void Source::Add(std::string name, int64_t sizeBound) {
    byName_.emplace(platform::LowerAscii(name), entries_.size());
    names_.push_back(std::move(name));
    entries_.push_back({names_.back(), sizeBound, entries_.size()});
}

namespace {

// What both archive sources share: entries read through the archive's
// reader, each found by ArchiveEntry.
class ReaderSource : public Source {
  public:
    template <typename... Arguments>
    explicit ReaderSource(Arguments&&... arguments)
        : reader_(std::forward<Arguments>(arguments)...) {}

    std::optional<std::string> Read(const SourceEntry& entry, int64_t limit) const override {
        if (entry.sizeBound > limit) {
            return std::nullopt;
        }
        return reader_.ReadEntry(ArchiveEntry(entry));
    }

    std::string ReadHead(const SourceEntry& entry) const override {
        const archive::Entry& stored = ArchiveEntry(entry);
        return stored.records.empty() ? std::string() : reader_.ReadChunk(stored, 0);
    }

    const archive::ArchiveReader* Archive() const override { return &reader_; }

  protected:
    virtual const archive::Entry& ArchiveEntry(const SourceEntry& entry) const = 0;

    archive::ArchiveReader reader_;
};

class ArchiveSource : public ReaderSource {
  public:
    ArchiveSource(const std::string& path, archive::Layout layout) : ReaderSource(path, layout) {
        // The reader's own index finds the names: a book of a million entries
        // keeps one index of them, not two.
        for (const archive::Entry& entry : reader_.entries()) {
            AddIndexedElsewhere(
                {entry.name, static_cast<int64_t>(entry.records.size()) * archive::kChunkSize});
        }
    }

    const SourceEntry* Find(std::string_view name) const override {
        const archive::Entry* found = reader_.Find(name);
        return found == nullptr ? nullptr
                                : &Entries()[static_cast<size_t>(found - reader_.entries().data())];
    }

  private:
    const archive::Entry& ArchiveEntry(const SourceEntry& entry) const override {
        return reader_.entries().at(IndexOf(entry));
    }
};

// An archive indexed as far as it is asked for: an entry at a time while
// names are looked for, the rest in one walk by IndexAll. Indexing may be
// asked for from several threads; reading entries needs no lock, as
// entries are never moved once indexed.
class OnDemandArchiveSource : public ReaderSource {
  public:
    OnDemandArchiveSource(const std::string& path, archive::Layout layout)
        : ReaderSource(path, layout, archive::Indexing::headerOnly),
          next_(reader_.FirstEntryOffset()) {}

    const SourceEntry* Find(std::string_view name) const override {
        const std::string key = platform::LowerAscii(name);
        std::lock_guard<std::mutex> lock(mutex_);
        for (;;) {
            if (auto found = byName_.find(key); found != byName_.end()) {
                return &Entries()[found->second];
            }
            try {
                if (!IndexOneMore()) {
                    return nullptr;
                }
            } catch (const archive::FormatError&) {
                return nullptr; // kept for IndexAll
            }
        }
    }

    const SourceEntry* First() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (Entries().empty()) {
            IndexOneMore();
        }
        return Entries().empty() ? nullptr : &Entries().front();
    }

    void IndexAll() const override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (damage_) {
            throw *damage_;
        }
        if (ended_) {
            return;
        }
        Walk([](const archive::Entry&) { return true; });
    }

    const std::deque<SourceEntry>& Entries() const override { return sourceEntries_; }

  private:
    const archive::Entry& ArchiveEntry(const SourceEntry& entry) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_.at(IndexOf(entry));
    }

    // Indexes the next entry; false at the end mark. Throws FormatError at
    // a damaged part, as every later call does. The lock is held.
    bool IndexOneMore() const {
        if (damage_) {
            throw *damage_;
        }
        if (ended_) {
            return false;
        }
        const size_t before = entries_.size();
        Walk([](const archive::Entry&) { return false; });
        return entries_.size() > before;
    }

    // Indexes entries from where the last walk stopped, each until more
    // says no. The lock is held.
    void Walk(const std::function<bool(const archive::Entry&)>& more) const {
        try {
            int64_t end = reader_.ScanEntriesFrom(next_, [&](archive::Entry& entry) {
                next_ = entry.endOffset();
                entries_.push_back(std::move(entry));
                const archive::Entry& kept = entries_.back();
                const size_t index = sourceEntries_.size();
                sourceEntries_.push_back(
                    {kept.name, static_cast<int64_t>(kept.records.size()) * archive::kChunkSize,
                     index});
                byName_.emplace(platform::LowerAscii(kept.name), index);
                return more(kept);
            });
            ended_ = end >= 0;
        } catch (const archive::FormatError& error) {
            damage_ = error;
            throw;
        }
    }

    mutable std::mutex mutex_;
    // What is indexed so far, and where the walk goes on.
    mutable std::deque<archive::Entry> entries_;
    mutable std::deque<SourceEntry> sourceEntries_;          // their names are views of entries_'
    mutable std::unordered_map<std::string, size_t> byName_; // lower-cased name -> index
    mutable int64_t next_;
    mutable bool ended_ = false;
    mutable std::optional<archive::FormatError> damage_;
};

} // namespace

std::unique_ptr<Source> OpenArchiveSource(const std::string& path, archive::Layout layout,
                                          Indexing indexing) {
    if (indexing == Indexing::onDemand) {
        return std::make_unique<OnDemandArchiveSource>(path, layout);
    }
    return std::make_unique<ArchiveSource>(path, layout);
}

} // namespace book
