#pragma once
// An ordered, unsorted list of text lines, duplicates allowed, with the
// program's file form: every line written followed by CR LF; on reading CR LF,
// a lone CR and a lone LF each end a line, and a NUL byte ends the text.
//
// Lines are byte strings. They are kept as views into a few large blocks of
// memory (a loaded file stays one block), so a list of a million lines costs
// little more than the file itself.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atomic_file.h"

namespace kestrovane {

class TStringList {
public:
    TStringList() = default;
    TStringList(const TStringList& other);
    TStringList& operator=(const TStringList& other);
    TStringList(TStringList&&) noexcept = default;
    TStringList& operator=(TStringList&&) noexcept = default;

    int Count() const { return static_cast<int>(lines_.size()); }

    // The line at index; EStringListError outside 0..Count()-1.
    std::string_view Strings(long long index) const;
    std::string Get(long long index) const { return std::string(Strings(index)); }

    // Replaces the line at index in place; EStringListError outside the list.
    void Put(long long index, std::string_view text);
    void Add(std::string_view text);
    // Removes the line at index; EStringListError outside the list, nothing removed.
    void Delete(long long index);
    void Clear();

    // Replaces the content with the lines read from text by the reading rules.
    void SetText(std::string text);
    // Every line followed by CR LF.
    std::string Text() const;

    // Replaces the whole content with the lines of the file. A file that cannot
    // be opened or read (missing, a folder, not a regular file) raises
    // EFOpenError with the path and leaves the content unchanged.
    void LoadFromFile(const std::string& path);

    // Writes the file form atomically (atomic_file.h): the old file stays
    // whole until the new one is complete. Any failure raises EFCreateError
    // with the path and leaves the old file as it was.
    void SaveToFile(const std::string& path) const;

    bool operator==(const TStringList& other) const;

private:
    struct Line {
        const char* data;
        size_t size;
        std::string_view view() const { return {data, size}; }
    };

    void CheckIndex(long long index) const;
    Line Store(std::string_view text);
    void CompactIfWasteful();
    // Takes block as the list's only memory and splits its first size bytes into lines.
    void Adopt(std::unique_ptr<char[]> block, size_t size);

    std::vector<Line> lines_;
    // Memory blocks that the lines point into; never moved once allocated.
    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t tailFree_ = 0;   // bytes left at the end of the last block
    char* tail_ = nullptr;  // next free byte of the last block
    size_t stored_ = 0;     // bytes held in blocks
    size_t live_ = 0;       // bytes of the current lines
};

}  // namespace kestrovane
