// Notices in the running form: "Last Notices" lists what was said, with
// times, and the log has it too.

#include <algorithm>
#include <regex>

#include "platform/prompts.h"
#include "playback/play_sequence.h"
#include "support/form_fixture.h"
#include "support/log_capture.h"

namespace kestrovane::test {
namespace {

// text matched as it is.
std::string Literal(const std::string& text) {
    return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

class NoticesTest : public FormTest {};

TEST_F(NoticesTest, LastNoticesListsWhatWasSaidWithItsTimes) {
    LogCapture log("kestrovane.*=true");
    MakeForm();
    // Nothing said yet.
    form->LastNotices1->trigger();
    ASSERT_EQ(prompts.texts.size(), 1u);
    EXPECT_EQ(prompts.texts[0].caption, "Last Notices");
    EXPECT_EQ(prompts.texts[0].text, "No notices since the program started.");

    SetPlaylist({"gone.mp4", "a.mp4"});
    media.failing.insert(PathOf("gone.mp4"));
    form->Sequence().Start();
    ProcessEvents();
    backend->FinishClip();  // round the list: the entry fails again
    ProcessEvents();
    form->Sequence().Stop();
    form->Ask().ShowNotice("The playlist is still being read, so it was not saved.");
    form->LastNotices1->trigger();
    ASSERT_EQ(prompts.texts.size(), 2u);
    const std::string& text = prompts.texts[1].text;
    const std::string stamp = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}";
    const std::regex expected(stamp + "  The playlist is still being read, so it was not saved\\.\n" + stamp +
                              "  Cannot open " + Literal(PathOf("gone.mp4")) + "  \\(2 times since " + stamp + "\\)");
    EXPECT_TRUE(std::regex_match(text, expected)) << text;

    // The log has each notice as it was given.
    const std::vector<std::string> logged = log.Of("kestrovane.platform");
    const std::string gone = "notice: Cannot open " + PathOf("gone.mp4");
    EXPECT_EQ(std::count(logged.begin(), logged.end(), gone), 2) << ::testing::PrintToString(logged);
    EXPECT_EQ(
        std::count(logged.begin(), logged.end(), "notice: The playlist is still being read, so it was not saved."), 1);
}

}  // namespace
}  // namespace kestrovane::test
