#pragma once
// Prompts answered by the test: every question, notice, text and error is
// recorded (notices in the history too, as the program's own prompts keep them),
// and questions and the open dialog take their answers from queues (a question
// with no answer queued is answered Cancel or No, a dialog with none is
// cancelled).

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/widgets/prompts.h"

namespace kestrovane::test {

class ScriptedPrompts : public Prompts {
public:
    struct Question {
        std::string caption;
        std::string text;
    };

    Answer AskOkCancel(const std::string& caption, const std::string& text) override;
    Answer AskYesNo(const std::string& caption, const std::string& text) override;
    void ShowMessage(const std::string& text) override { messages.push_back(text); }
    void ShowError(const std::string& text) override { errors.push_back(text); }
    void SetPlaying(bool on) override { playing = on; }
    void ShowText(const std::string& caption, const std::string& text) override { texts.push_back({caption, text}); }
    std::optional<std::string> ChooseFile(const std::string& initialName) override;

    std::deque<Answer> answers;
    std::deque<std::optional<std::string>> chosenFiles;

    std::vector<Question> questions;
    std::vector<std::string> messages;
    std::vector<std::string> errors;
    std::vector<std::string> notices;
    std::vector<Question> texts;  // caption and text of each ShowText
    std::vector<std::string> dialogInitialNames;
    bool playing = false;  // as the program last told

protected:
    void PresentNotice(const std::string& text) override { notices.push_back(text); }
};

}  // namespace kestrovane::test
