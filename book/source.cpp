#include "book/source.h"

#include "archive/format.h"
#include "platform/paths.h"

namespace book {

const SourceEntry* Source::Find(std::string_view name) const {
    auto found = byName_.find(platform::LowerAscii(name));
    return found == byName_.end() ? nullptr : &entries_[found->second];
}

void Source::Add(std::string name, int64_t sizeBound) {
    byName_.emplace(platform::LowerAscii(name), entries_.size());
    names_.push_back(std::move(name));
    entries_.push_back({names_.back(), sizeBound});
}

namespace {

class ArchiveSource : public Source {
  public:
    ArchiveSource(const std::string& path, archive::Layout layout) : reader_(path, layout) {
        // The reader's own index finds the names: a book of a million entries
        // keeps one index of them, not two.
        for (const archive::Entry& entry : reader_.entries()) {
            AddIndexedElsewhere(
                {entry.name, static_cast<int64_t>(entry.records.size()) * archive::kChunkSize});
        }
    }

    const SourceEntry* Find(std::string_view name) const override {
        const archive::Entry* found = reader_.Find(name);
        return found == nullptr ? nullptr : &Entries()[found - reader_.entries().data()];
    }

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

  private:
    const archive::Entry& ArchiveEntry(const SourceEntry& entry) const {
        return reader_.entries().at(IndexOf(entry));
    }

    archive::ArchiveReader reader_;
};

} // namespace

std::unique_ptr<Source> OpenArchiveSource(const std::string& path, archive::Layout layout) {
    return std::make_unique<ArchiveSource>(path, layout);
}

} // namespace book
