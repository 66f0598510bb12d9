// The log of the platform layer: a handler's failure is logged with the
// message the user is shown, only when the log is switched on.

#include <gtest/gtest.h>

#include <QString>

#include "platform/exceptions.h"
#include "platform/widgets/handler_guard.h"
#include "support/log_capture.h"
#include "support/scripted_prompts.h"

namespace kestrovane::test {
namespace {

TEST(LogTest, AHandlerFailureIsLoggedOnlyWhenItsCategoryIsOn) {
    struct Case {
        const char* rules;
        bool logged;
    };
    const Case cases[] = {
        {"", false},                              // the default: quiet
        {"kestrovane.media=true", false},         // another layer's log
        {"kestrovane.platform.info=true", true},  // this layer
        {"kestrovane.*=true", true},              // everything
        {"kestrovane.platform.warning=true", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rules);
        LogCapture log{QString(c.rules)};
        ScriptedPrompts prompts;
        EXPECT_FALSE(RunGuarded(prompts, [] { throw EFOpenError("/music/list.plt"); }));
        EXPECT_TRUE(RunGuarded(prompts, [] {}));
        ASSERT_EQ(prompts.errors.size(), 1u);
        const std::vector<std::string> lines = log.Of("kestrovane.platform");
        if (c.logged) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_NE(lines[0].find("Cannot open file /music/list.plt"), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(log.lines.empty()) << log.lines.front().text;
        }
    }
}

}  // namespace
}  // namespace kestrovane::test
