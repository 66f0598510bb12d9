#pragma once
// A fixture for tests of the form: a fresh temporary folder as the working
// directory and as HOME (with its XDG folders), fresh shared state, scripted
// prompts, the fake media engine and fake desktop panels.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>

#include "app/kestrovane.h"
#include "app/shared_state.h"
#include "platform/widgets/desktop_panels.h"
#include "support/fake_media_backend.h"
#include "support/scripted_prompts.h"

namespace kestrovane::test {

// Panels that remember whether the form covers them.
class FakePanels : public DesktopPanels {
public:
    void Hide(QWidget&) override {
        hidden = true;
        ++hides;
    }
    void Show(QWidget&) override {
        hidden = false;
        ++shows;
    }
    bool hidden = false;
    int hides = 0;
    int shows = 0;
};

// Thrown by the fixture's exitProcess so that a test sees the process end.
struct ProcessExit {
    int code;
};

class FormTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    struct Options {
        bool withPanels = true;  // the desktop has panels
        bool stopSplash = true;  // Timer1 is stopped right after construction
        bool qtPrompts = false;  // the program's own prompts (Qt's dialogs, the real notice), not scripted ones
    };
    // Builds the form (not yet running FormCreate, not shown).
    TKestrovane& MakeForm(Options options);
    TKestrovane& MakeForm() { return MakeForm(Options{}); }
    // Builds the form over the real libmpv engine, with no desktop panels and
    // the splash stopped.
    TKestrovane& MakeFormWithMpv();

    // Delivers queued events (media notifications among them).
    static void ProcessEvents();

    // Files in the temporary working folder.
    std::string Dir() const { return dir_; }
    std::string PathOf(const std::string& name) const { return dir_ + "/" + name; }
    void WriteFile(const std::string& name, const std::string& bytes) const;
    std::string ReadFile(const std::string& name) const;
    bool Exists(const std::string& name) const;

    // Fills Playlist with paths in the working folder (the fake loads them all).
    void SetPlaylist(std::initializer_list<std::string> names);

    SharedState state;
    ScriptedPrompts prompts;
    FakeMediaBackend::Script media;
    FakeMediaBackend* backend = nullptr;  // owned by the form's media player
    FakePanels* panels = nullptr;         // owned by the form once found
    std::unique_ptr<TKestrovane> form;

private:
    std::unique_ptr<QTemporaryDir> temp_;
    std::string dir_;
    std::string oldCwd_;
    QByteArray oldHome_;
};

}  // namespace kestrovane::test
