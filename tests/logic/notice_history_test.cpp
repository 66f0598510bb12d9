// The notices kept for someone who comes by later: bounded, a text given
// again counted rather than kept twice, newest first with their times.

#include <gtest/gtest.h>

#include "platform/notice_history.h"

namespace kestrovane::test {
namespace {

QDateTime At(int minute) { return QDateTime(QDate(2027, 1, 4), QTime(10, minute, 0)); }

TEST(NoticeHistoryTest, ReportsNewestFirstWithTimesAndRepeats) {
    const struct {
        const char* name;
        std::vector<std::string> given;  // one a minute from 10:00
        std::string report;
    } cases[] = {
        {"none", {}, "No notices since the program started."},
        {"one", {"Cannot open /m/a"}, "2027-01-04 10:00:00  Cannot open /m/a"},
        {"newest first",
         {"Cannot open /m/a", "No sound output could be opened"},
         "2027-01-04 10:01:00  No sound output could be opened\n2027-01-04 10:00:00  Cannot open /m/a"},
        {"a repeat is counted and moves up",
         {"Cannot open /m/a", "b", "Cannot open /m/a", "Cannot open /m/a"},
         "2027-01-04 10:03:00  Cannot open /m/a  (3 times since 2027-01-04 10:00:00)\n2027-01-04 10:01:00  b"},
        {"a text of two lines keeps its second under it",
         {"Cannot keep the name\nsecond.mp4"},
         "2027-01-04 10:00:00  Cannot keep the name\n    second.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NoticeHistory history;
        for (size_t i = 0; i < c.given.size(); ++i) history.Add(c.given[i], At(static_cast<int>(i)));
        EXPECT_EQ(history.Report(), c.report);
    }
}

TEST(NoticeHistoryTest, KeepsTheLatestDifferentTexts) {
    NoticeHistory history;
    for (int i = 0; i < NoticeHistory::kKept + 7; ++i) history.Add("notice " + std::to_string(i), At(i % 60));
    // A text that comes back all the time is kept once and stays.
    for (int round = 0; round < 100; ++round) history.Add("Cannot open /m/loop", At(59));
    ASSERT_EQ(history.Entries().size(), static_cast<size_t>(NoticeHistory::kKept));
    EXPECT_EQ(history.Entries().back().text, "Cannot open /m/loop");
    EXPECT_EQ(history.Entries().back().times, 100);
    // The oldest went first: 0 to 7 (the repeated one took a place too).
    EXPECT_EQ(history.Entries().front().text, "notice 8");
    EXPECT_EQ(history.Entries()[history.Entries().size() - 2].text,
              "notice " + std::to_string(NoticeHistory::kKept + 6));
}

}  // namespace
}  // namespace kestrovane::test
