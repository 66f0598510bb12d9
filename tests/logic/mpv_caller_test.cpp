// The thread an mpv core's calls go through, with a core that stops
// answering (it waits on a sound server that is stopped): reads give up at
// their bound and are not even queued while the core is behind, but a call
// whose answer the engine counts on (the load of a clip) is still made once
// the core answers again. Had it been dropped, the clip's load would wait
// for good after the server came back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "media/mpv/caller.h"

namespace kestrovane::test {
namespace {

TEST(MpvCallerTest, ACallThatMustBeMadeIsMadeOnceABehindCoreAnswersAgain) {
    auto caller = std::make_shared<MpvCaller>();
    std::promise<void> answer;
    const std::shared_future<void> answered = answer.get_future().share();
    // The core waits inside its sound output.
    caller->Post([answered] { answered.wait(); });
    auto made = std::make_shared<std::atomic<int>>(0);
    EXPECT_FALSE(caller->Call([made] { made->fetch_add(1); })) << "a read waited past its bound";
    EXPECT_TRUE(caller->Behind());
    // Behind: a read gives up at once, and is not queued; the load is.
    auto skipped = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(caller->Call([skipped] { *skipped = true; }));
    auto loaded = std::make_shared<std::atomic<bool>>(false);
    EXPECT_FALSE(caller->CallSurely([loaded] { *loaded = true; }));

    answer.set_value();
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!*loaded && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(*loaded) << "the load was dropped while the core was behind";
    EXPECT_EQ(*made, 1) << "the read that gave up is still made, in its turn";
    EXPECT_FALSE(*skipped);
    EXPECT_FALSE(caller->Behind());
    // Caught up, the calls wait for their answers again.
    EXPECT_TRUE(caller->CallSurely([made] { made->fetch_add(1); }));
    EXPECT_TRUE(caller->Call([made] { made->fetch_add(1); }));
    EXPECT_EQ(*made, 3);
    MpvCaller::Finish(std::move(caller));
}

}  // namespace
}  // namespace kestrovane::test
