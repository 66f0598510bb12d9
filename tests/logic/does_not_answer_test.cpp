// The sentence the user reads when a share stops answering, word for word,
// as each part of the program that gives a call up at the bound tells it:
// one sentence, whatever held the call.

#include <sys/stat.h>

#include <QSignalSpy>
#include <QTest>
#include <ostream>
#include <string>

#include "app/kestrovane.h"
#include "hanging_share.h"
#include "platform/file_system_calls.h"
#include "platform/widgets/browsers.h"
#include "support/event_loop.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

class DoesNotAnswerTest;

struct Caller {
    const char* name;
    // Makes the caller's call on what lies in the folder "share", held, and
    // returns what the user is told once the bound gives it up.
    std::string (*told)(DoesNotAnswerTest& test);
    // The sentence expected, given the test's folder.
    std::string (*expected)(const DoesNotAnswerTest& test);
};

void PrintTo(const Caller& caller, std::ostream* out) { *out << caller.name; }

class DoesNotAnswerTest : public FormTest, public ::testing::WithParamInterface<Caller> {
public:
    void TearDown() override {
        for (const std::string& path : held_) media.checks->Release(path);
        FormTest::TearDown();
    }

    std::string Path(const std::string& name) const { return PathOf(name); }

    // The first notice shown, once one is (empty when none came in time).
    std::string FirstNotice() {
        if (!ProcessEventsUntil([this] { return !prompts.notices.empty(); }, 30000)) return {};
        return prompts.notices.front();
    }

    // The folder list asked to enter share/sub.
    std::string EnterFolder() {
        TDirectoryListBox list;
        QSignalSpy failed(&list, &TDirectoryListBox::Failed);
        {
            HangingShare share(PathOf("share"));
            list.SetDirectory(PathOf("share/sub"));
            if (!ProcessEventsUntil([&failed] { return failed.count() > 0; }, 30000)) return {};
        }
        return failed.front().front().toString().toStdString();
    }

    // Files given by name, lying on the share.
    std::string OpenGivenFiles() {
        MakeForm();
        HangingShare share(PathOf("share"));
        form->OpenFiles({PathOf("share/a.wav"), PathOf("share/b.wav")});
        return FirstNotice();
    }

    // P on an entry whose file check the engine holds.
    std::string PlayEntry() {
        MakeForm();
        SetPlaylist({"share/a.wav", "near.wav"});
        held_.push_back(PathOf("share/a.wav"));
        media.checks->Hold(held_.back());
        QTest::keyClick(form.get(), 'p');
        return FirstNotice();
    }

private:
    std::vector<std::string> held_;
};

TEST_P(DoesNotAnswerTest, TheUserIsToldInTheOneSentence) {
    ASSERT_EQ(::mkdir(PathOf("share").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(PathOf("share/sub").c_str(), 0755), 0);
    WriteFile("share/a.wav", "x");
    WriteFile("share/b.wav", "x");
    WriteFile("near.wav", "x");
    EXPECT_EQ(GetParam().told(*this), GetParam().expected(*this));
}

INSTANTIATE_TEST_SUITE_P(Callers, DoesNotAnswerTest,
                         ::testing::Values(Caller{"FolderList", [](DoesNotAnswerTest& t) { return t.EnterFolder(); },
                                                  [](const DoesNotAnswerTest& t) {
                                                      return "The folder " + t.Path("share/sub") +
                                                             " does not answer (gave up after 4 seconds)";
                                                  }},
                                           Caller{"FilesGivenByName",
                                                  [](DoesNotAnswerTest& t) { return t.OpenGivenFiles(); },
                                                  [](const DoesNotAnswerTest& t) {
                                                      return "Cannot open " + t.Path("share/a.wav") + ", " +
                                                             t.Path("share/b.wav") +
                                                             ": they do not answer (gave up after 4 seconds)";
                                                  }},
                                           Caller{"MediaFileCheck", [](DoesNotAnswerTest& t) { return t.PlayEntry(); },
                                                  [](const DoesNotAnswerTest& t) {
                                                      return "Cannot open " + t.Path("share/a.wav") +
                                                             ": it does not answer (gave up after 4 seconds)";
                                                  }}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrovane::test
