#pragma once
// Catches what the program logs (its kestrovane.* categories) while it lives,
// under the given rules in QT_LOGGING_RULES form; an empty rule set leaves
// the defaults. The rules are cleared again when it goes.

#include <QLoggingCategory>
#include <QString>
#include <string>
#include <vector>

namespace kestrovane::test {

class LogCapture {
public:
    struct Line {
        std::string category;
        QtMsgType type;
        std::string text;
    };

    explicit LogCapture(const QString& rules) {
        current_ = this;
        previous_ = qInstallMessageHandler(&LogCapture::Handle);
        QLoggingCategory::setFilterRules(rules);
    }
    ~LogCapture() {
        QLoggingCategory::setFilterRules(QString());
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The texts logged under category, in order.
    std::vector<std::string> Of(const std::string& category) const {
        std::vector<std::string> texts;
        for (const Line& line : lines) {
            if (line.category == category) texts.push_back(line.text);
        }
        return texts;
    }

    std::vector<Line> lines;

private:
    static void Handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        const std::string category = context.category != nullptr ? context.category : "";
        if (current_ != nullptr && category.rfind("kestrovane.", 0) == 0) {
            current_->lines.push_back({category, type, text.toStdString()});
        }
    }

    static inline LogCapture* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
};

}  // namespace kestrovane::test
