// The ticket a queued call is dropped by: which calls still run after the
// changes made since they were queued.

#include "platform/stale_calls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrovane::test {
namespace {

// A script of steps: 't' queues a call with Take, 'r' renews, 'R' queues a
// call with RenewAndTake; then which of the calls queued still run, in order.
struct Script {
    const char* name;
    std::string steps;
    std::vector<bool> run;
};

class StaleCallsTest : public ::testing::TestWithParam<Script> {};

TEST_P(StaleCallsTest, OnlyTheCallsQueuedSinceTheLastChangeRun) {
    StaleCalls calls;
    std::vector<StaleCalls::Ticket> queued;
    for (const char step : GetParam().steps) {
        if (step == 't') queued.push_back(calls.Take());
        if (step == 'r') calls.Renew();
        if (step == 'R') queued.push_back(calls.RenewAndTake());
    }
    std::vector<bool> run;
    for (const StaleCalls::Ticket ticket : queued) run.push_back(!calls.Stale(ticket));
    EXPECT_EQ(run, GetParam().run);
}

void PrintTo(const Script& script, std::ostream* out) { *out << script.name; }

INSTANTIATE_TEST_SUITE_P(Scripts, StaleCallsTest,
                         ::testing::Values(Script{"NothingChanged", "tt", {true, true}},
                                           Script{"ARenewStalesWhatCameBefore", "trt", {false, true}},
                                           Script{"TheLastRenewAndTakeAloneRuns", "RRR", {false, false, true}},
                                           Script{"ATakeSharesTheTicketQueuedJustBefore", "RtR", {false, false, true}},
                                           Script{"RenewAfterAllLeavesNone", "tRr", {false, false}},
                                           Script{"ATakeAfterRenewAndTakeRuns", "rRt", {true, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrovane::test
