#include "platform/notice_history.h"

#include <algorithm>

namespace kestrovane {

namespace {

std::string Stamp(const QDateTime& at) { return at.toString("yyyy-MM-dd HH:mm:ss").toStdString(); }

// A text of several lines (a file name with a line break in it) keeps its
// later lines under its own, so that every notice still begins at a time.
std::string Indented(const std::string& text) {
    std::string out;
    for (const char c : text) {
        out += c;
        if (c == '\n') out += "    ";
    }
    return out;
}

}  // namespace

void NoticeHistory::Add(const std::string& text, const QDateTime& at) {
    const auto same = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.text == text; });
    Entry entry{text, at, at, 1};
    if (same != entries_.end()) {
        entry.first = same->first;
        entry.times = same->times + 1;
        entries_.erase(same);
    }
    entries_.push_back(std::move(entry));
    while (static_cast<int>(entries_.size()) > kKept) entries_.pop_front();
}

std::string NoticeHistory::Report() const {
    if (entries_.empty()) return "No notices since the program started.";
    std::string report;
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (!report.empty()) report += "\n";
        report += Stamp(entry->last) + "  " + Indented(entry->text);
        if (entry->times > 1) {
            report += "  (" + std::to_string(entry->times) + " times since " + Stamp(entry->first) + ")";
        }
    }
    return report;
}

}  // namespace kestrovane
