/*
 * Records each prompt before looking for an answer, then takes the front of a queue. AskOkCancel
 * and AskYesNo share one queue, so answers must be queued in the order the questions come.
 */
#include "support/scripted_prompts.h"

namespace kestrovane::test {

Prompts::Answer ScriptedPrompts::AskOkCancel(const std::string& caption, const std::string& text) {
    questions.push_back({caption, text});
    if (answers.empty()) return Answer::Cancel;
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

Prompts::Answer ScriptedPrompts::AskYesNo(const std::string& caption, const std::string& text) {
    questions.push_back({caption, text});
    if (answers.empty()) return Answer::No;
    const Answer answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<std::string> ScriptedPrompts::ChooseFile(const std::string& initialName) {
    dialogInitialNames.push_back(initialName);
    if (chosenFiles.empty()) return std::nullopt;
    // A queued entry can itself be nullopt, which cancels this dialog and still uses up its turn.
    std::optional<std::string> chosen = chosenFiles.front();
    chosenFiles.pop_front();
    return chosen;
}

}  // namespace kestrovane::test
