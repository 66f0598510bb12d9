/*
 * Keeps text lines as views into blocks of characters the list owns, and reads, edits and writes
 * them. Text from a string or a file is split in place within one block; later additions and
 * replacements are packed into further blocks. Replaced or deleted bytes stay where they are until
 * a running count of live against stored bytes calls for a repacked copy. Views handed out
 * therefore last only until the list is next changed.
 */
#include "platform/text_list.h"
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/exceptions.h"

namespace kestrovane {

namespace {

// Smallest block opened for stored text, also the unit of the slack in CompactIfWasteful and of
// the save buffer's spare room.
constexpr size_t kBlockSize = 64 * 1024;
// Lines are handed to the file in pieces of about this size.
constexpr size_t kWriteChunk = 1 << 20;

// How often byte occurs in [begin, end), counted with memchr's fast scan.
size_t CountByte(const char* begin, const char* end, char byte) {
    size_t count = 0;
    while (begin < end) {
        const void* found = std::memchr(begin, byte, static_cast<size_t>(end - begin));
        if (found == nullptr) break;
        ++count;
        begin = static_cast<const char*>(found) + 1;
    }
    return count;
}

}  // namespace

TStringList::TStringList(const TStringList& other) { *this = other; }

// Packs the lines into a single block of exactly the live bytes, then moves the result in.
// CompactIfWasteful relies on this packing to shed dead bytes.
TStringList& TStringList::operator=(const TStringList& other) {
    if (this == &other) return *this;
    TStringList copy;
    copy.lines_.reserve(other.lines_.size());
    if (other.live_ > 0) {
        copy.blocks_.push_back(std::make_unique<char[]>(other.live_));
        copy.tail_ = copy.blocks_.back().get();
        copy.tailFree_ = other.live_;
        copy.stored_ = other.live_;
    }
    // Store adds up the copy's live_ itself, and the block made above holds every line, so no
    // other is opened.
    for (const Line& line : other.lines_) copy.lines_.push_back(copy.Store(line.view()));
    *this = std::move(copy);
    return *this;
}

void TStringList::CheckIndex(long long index) const {
    if (index < 0 || index >= static_cast<long long>(lines_.size())) throw EStringListError(index);
}

std::string_view TStringList::Strings(long long index) const {
    CheckIndex(index);
    return lines_[static_cast<size_t>(index)].view();
}

// Counts text as live, so a caller replacing a line must subtract the old size itself.
TStringList::Line TStringList::Store(std::string_view text) {
    live_ += text.size();
    if (text.empty()) return Line{"", 0};
    if (text.size() > tailFree_) {
        // A text above 64 KiB gets a block of its own exact size. What was left of the previous
        // block is given up but still counts in stored_.
        const size_t size = std::max(kBlockSize, text.size());
        blocks_.push_back(std::make_unique<char[]>(size));
        tail_ = blocks_.back().get();
        tailFree_ = size;
        stored_ += size;
    }
    std::memcpy(tail_, text.data(), text.size());
    Line line{tail_, text.size()};
    tail_ += text.size();
    tailFree_ -= text.size();
    return line;
}

void TStringList::CompactIfWasteful() {
    // The fixed 256 KiB of slack keeps small lists from being repacked over and over: with 100 KiB
    // live, repacking waits until more than 456 KiB is stored.
    if (stored_ > 2 * live_ + 4 * kBlockSize) *this = TStringList(*this);
}

void TStringList::Put(long long index, std::string_view text) {
    CheckIndex(index);
    Line& line = lines_[static_cast<size_t>(index)];
    live_ -= line.size;
    // text may point into this list's own memory, which Store never moves.
    line = Store(text);
    // Only after the new text is stored, since repacking frees the blocks text may point into.
    CompactIfWasteful();
}

void TStringList::Add(std::string_view text) { lines_.push_back(Store(text)); }

void TStringList::Delete(long long index) {
    CheckIndex(index);
    live_ -= lines_[static_cast<size_t>(index)].size;
    lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
    CompactIfWasteful();
}

void TStringList::Clear() {
    lines_.clear();
    lines_.shrink_to_fit();
    blocks_.clear();
    tail_ = nullptr;
    tailFree_ = 0;
    stored_ = 0;
    live_ = 0;
}

void TStringList::SetText(std::string text) {
    auto block = std::make_unique<char[]>(std::max<size_t>(text.size(), 1));
    std::memcpy(block.get(), text.data(), text.size());
    Adopt(std::move(block), text.size());
}

// Works on a separate list, so the old content stays until the final move. The tail stays unset,
// so a later Add opens a new block instead of writing into this one.
void TStringList::Adopt(std::unique_ptr<char[]> block, size_t size) {
    const char* const begin = block.get();
    // A NUL byte ends the text.
    if (const void* nul = std::memchr(begin, '\0', size)) {
        size = static_cast<size_t>(static_cast<const char*>(nul) - begin);
    }
    const char* const end = begin + size;
    TStringList result;
    result.stored_ = size;
    result.blocks_.push_back(std::move(block));
    // Room for every line at once: the line table never grows by doubling,
    // which would hold two copies of it for a while. Exact for CR LF, LF-only
    // and CR-only files; a file mixing lone CRs with LFs may still grow it.
    size_t ends = CountByte(begin, end, '\n');
    if (ends == 0) ends = CountByte(begin, end, '\r');
    // One more for a last line with no ending: "a\nb" has one LF but two lines.
    result.lines_.reserve(ends + 1);

    // The next CR and LF are found with memchr and remembered until passed,
    // so each byte is looked at a bounded number of times.
    const char* nextCr = static_cast<const char*>(std::memchr(begin, '\r', size));
    const char* nextLf = static_cast<const char*>(std::memchr(begin, '\n', size));
    const char* cursor = begin;
    // An ending at the very end of the text adds no empty line: "a\r\n" gives one line, "a\n\nb"
    // three.
    while (cursor < end) {
        const auto remaining = static_cast<size_t>(end - cursor);
        // A null pointer means none is left, so that search is never repeated.
        if (nextCr != nullptr && nextCr < cursor) {
            nextCr = static_cast<const char*>(std::memchr(cursor, '\r', remaining));
        }
        if (nextLf != nullptr && nextLf < cursor) {
            nextLf = static_cast<const char*>(std::memchr(cursor, '\n', remaining));
        }
        const char* lineEnd = end;
        if (nextCr != nullptr) lineEnd = nextCr;
        if (nextLf != nullptr && nextLf < lineEnd) lineEnd = nextLf;
        const auto length = static_cast<size_t>(lineEnd - cursor);
        result.lines_.push_back(Line{length == 0 ? "" : cursor, length});
        result.live_ += length;
        cursor = lineEnd;
        // Both tests in this order take CR LF as one ending, while LF CR counts as two.
        if (cursor < end && *cursor == '\r') ++cursor;
        if (cursor < end && *cursor == '\n') ++cursor;
    }
    *this = std::move(result);
}

std::string TStringList::Text() const {
    std::string text;
    // The exact final size: each line's bytes plus two for its CR LF.
    text.reserve(live_ + 2 * lines_.size());
    for (const Line& line : lines_) text.append(line.data, line.size).append("\r\n");
    return text;
}

void TStringList::LoadFromFile(const std::string& path) {
    // O_NONBLOCK: opening a FIFO must never wait for a writer.
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        throw EFOpenError(path);
    }
    // The spare byte lets read() report the end of an unchanged file without enlarging the block,
    // and keeps the capacity above zero for doubling.
    size_t capacity = static_cast<size_t>(info.st_size) + 1;
    // Not cleared first: read() fills it.
    auto block = std::make_unique_for_overwrite<char[]>(capacity);
    size_t filled = 0;
    for (;;) {
        // Must come before the read: asking for zero bytes would return 0 and pass for the end of
        // the file.
        if (filled == capacity) {  // the file grew while being read
            auto larger = std::make_unique_for_overwrite<char[]>(capacity * 2);
            std::memcpy(larger.get(), block.get(), filled);
            block = std::move(larger);
            capacity *= 2;
        }
        const ssize_t got = ::read(file.get(), block.get() + filled, capacity - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            throw EFOpenError(path);
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    Adopt(std::move(block), filled);
}

void TStringList::SaveToFile(const std::string& path) const {
    const bool saved = SaveFileAtomically(path, [this](const ByteSink& sink) {
        std::string buffer;
        buffer.reserve(std::min(live_ + 2 * lines_.size(), kWriteChunk + kBlockSize));
        for (size_t i = 0; i < lines_.size(); ++i) {
            buffer.append(lines_[i].data, lines_[i].size).append("\r\n");
            // The last line flushes whatever is left; an empty list never calls the sink.
            if (buffer.size() >= kWriteChunk || i + 1 == lines_.size()) {
                if (!sink(buffer.data(), buffer.size())) return false;
                buffer.clear();
            }
        }
        return true;
    });
    if (!saved) throw EFCreateError(path);
}

bool TStringList::operator==(const TStringList& other) const {
    // Compares the bytes of the lines, however they are spread over blocks; lists of different
    // length are unequal.
    return std::equal(lines_.begin(), lines_.end(), other.lines_.begin(), other.lines_.end(),
                      [](const Line& a, const Line& b) { return a.view() == b.view(); });
}

}  // namespace kestrovane
