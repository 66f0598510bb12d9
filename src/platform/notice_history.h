#pragma once
// The notices given since the program started, kept for someone who comes by
// later: a notice shown while something plays goes by itself, and this is
// where what it said can still be read. The list is bounded: a text given
// again is not kept twice but counted, and moves to the newest place, so a
// list that loops over a failing entry for days keeps the other notices too.

#include <QDateTime>
#include <deque>
#include <string>

namespace kestrovane {

class NoticeHistory {
public:
    // The most different texts kept; the oldest goes first.
    static constexpr int kKept = 50;

    struct Entry {
        std::string text;
        QDateTime first;  // when it was first given
        QDateTime last;   // when it was last given
        int times = 1;
    };

    void Add(const std::string& text, const QDateTime& at);
    // Oldest first.
    const std::deque<Entry>& Entries() const { return entries_; }
    // The notices as the menu shows them: newest first, one each with the
    // time it was last given (and how often and since when, if more than
    // once).
    std::string Report() const;

private:
    std::deque<Entry> entries_;
};

}  // namespace kestrovane
