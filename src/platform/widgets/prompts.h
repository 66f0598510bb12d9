#pragma once
// Every question and notice the program puts to the user goes through this
// interface, so that tests can answer them without a person at the screen.

#include <optional>
#include <string>

#include "platform/notice_history.h"
#include "platform/widgets/notice_box.h"

class QWidget;

namespace kestrovane {

class Prompts {
public:
    enum class Answer { Ok, Cancel, Yes, No };

    virtual ~Prompts() = default;

    // A question with OK and Cancel, OK the default, no icon. Closing the box
    // or pressing Esc answers Cancel.
    virtual Answer AskOkCancel(const std::string& caption, const std::string& text) = 0;

    // A question with Yes and No, No the default (the answer that changes
    // nothing), a question icon. Closing the box or pressing Esc answers No.
    virtual Answer AskYesNo(const std::string& caption, const std::string& text) = 0;

    // A simple notice: the text, one OK button, the application title as caption.
    virtual void ShowMessage(const std::string& text) = 0;

    // The application's exception display: the text as given (the full stop
    // rule is applied by the caller), caption "Kestrovane", error icon, OK.
    virtual void ShowError(const std::string& text) = 0;

    // A notice that does not wait for the user: the program goes on at once;
    // at most one is on screen, and a notice given while it is up folds into
    // it (notice_box.h). While something plays it sits at an edge of the
    // window and goes by itself. Every notice is logged and kept in the
    // history, for someone who comes by later.
    void ShowNotice(const std::string& text);

    // Playback has gone on or off (the play sequence tells): how a notice
    // is shown depends on it.
    virtual void SetPlaying(bool playing) = 0;

    // The notices given since the program started.
    const NoticeHistory& Notices() const { return notices_; }

    // A longer text to read, with a caption and one OK button; it scrolls
    // when it does not fit.
    virtual void ShowText(const std::string& caption, const std::string& text) = 0;

    // The open dialog for one file, its file-name box pre-filled with
    // initialName. Returns the chosen full path, or nothing when cancelled.
    virtual std::optional<std::string> ChooseFile(const std::string& initialName) = 0;

protected:
    // Puts the notice on the screen (it is kept and logged already).
    virtual void PresentNotice(const std::string& text) = 0;

private:
    NoticeHistory notices_;
};

// Prompts shown with Qt's standard dialogs, owned by parent.
class QtPrompts : public Prompts {
public:
    explicit QtPrompts(QWidget* parent) : parent_(parent), notice_(parent) {}
    Answer AskOkCancel(const std::string& caption, const std::string& text) override;
    Answer AskYesNo(const std::string& caption, const std::string& text) override;
    void ShowMessage(const std::string& text) override;
    void ShowError(const std::string& text) override;
    void SetPlaying(bool playing) override { notice_.SetPlaying(playing); }
    void ShowText(const std::string& caption, const std::string& text) override;
    std::optional<std::string> ChooseFile(const std::string& initialName) override;
    NoticeBox& Notice() { return notice_; }

protected:
    void PresentNotice(const std::string& text) override { notice_.Show(text); }

private:
    QWidget* parent_;
    NoticeBox notice_;
};

}  // namespace kestrovane
