// The help pages: the panel and its controls, each page's text and formats
// as the document holds them, and rebuilding, replacing and closing.

#include <QAction>
#include <QFrame>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include "app/contact.h"
#include "platform/widgets/list_box.h"
#include "support/form_fixture.h"

namespace kestrovane::test {
namespace {

// Drives the help menu of a shown form and compares what the rich text editor then holds with
// texts written out here. A test triggers a menu action by its object name, then reads the panel,
// the editor's plain text or the paragraphs and fragments of its document. The expected texts are
// compared character for character, so their odd spacing and wording are part of the expectation.
// Pages are clicked one after another on the same form, so the state left by the previous page is
// part of what is tested.
const std::string kGettingStarted =
    "The first thing to do is make a \"PlayList.\" That is, a list of multi-media files (such as MP3s or AVIs) "
    "that you want to play. Right click on the main screen to bring up the menu display and select \"New "
    "PlayList\" navigate to the location of the Multimedia files that you want to play and click on the name of "
    "each in order. The file names appear in the white box to the right of the selection box.  If you make a "
    "mistake, click the erroneous file name in the right box and it will be removed from the play list.  When "
    "done, click the \"Close\" button any the list is ready to play.\n"
    "\n"
    " Using the lists you have previously saved is just a matter of right clicking on the main screen to bring "
    "up the menu and clicking \"Select Play List\".   Two white boxes will appear.  Click the name of the "
    "playlist in the left box to select it and the names of the files it contains will be displayed in the "
    "right box.  If you are happy with the list the way it is click the \"Close\" button and you're ready to "
    "play.\n"
    "\n"
    "Kestrovane plays the list continuously one file after another.  Video clips may be displayed full screen "
    "without the border and Taskbar by selecting \"No Border\" from the menu. \n"
    "\n"
    "Keyboard Controls:  \"P\" for Play.  \"S\" for Stop. \"N\" for Next.  \"Esc\" quits the program.";

const std::string kPricing =
    "There are many factors to consider in all custom work but basically I charge $65.00/hr. if you want to own "
    "the work outright (work-for-hire).  That is, so that you can sell copies and pay me nothing more.  If you "
    "only need a copy of the program for personal or business use, I estimate my time at $20.00/hr.\n"
    "\n"
    "For example, if you had custom ordered a copy of this software it would have cost $180.00 as development "
    "time was only 9 hours and there were no material costs.";

// The first literal is wrapped in std::string so that + joins text. The two line feeds at the end
// belong to the body: with the closing one the page adds, its text ends in three.
const std::string kAbout = std::string(
                               "Brennick's Programming specializes in small, utility applications for personal "
                               "and small business use. If you know exactly what you want your computer(s) to "
                               "do Brennick's Programming can make it happen. High quality, low cost custom "
                               "software available in days, not months.  Please send inquiries to ") +
                           kContactAddress + " with as much detail about your project as you know.\n\n";

const std::string kOverviewStart =
    "Kestrovane is a Freeware multimedia file player which will play most MS-Windows supported file types "
    "including .wav, .mp3 .mpg, .avi etc.. It is relatively small and fast and is compatible with all Windows "
    "platforms '95-XP.\n\n \n\n";

struct Page {
    const char* item;
    std::string title;  // without its line feed
    std::string body;   // empty: checked on its own (the Overview's copyright line)
};

// Copies the strings above while the program starts. Within one source file such objects are built
// in the order they are defined, so this table has to stay below them.
const Page kPages[] = {
    {"Overview1", "Overview", ""},
    {"GettingStarted1", "Getting Started", kGettingStarted},
    {"AboutBrennicksProgramming2", "Brennick's Programming", kAbout},
    {"Pricing1", "Pricing", kPricing},
};

class HelpPagesTest : public FormTest {
protected:
    void SetUp() override {
        FormTest::SetUp();
        MakeForm();
        // A child widget is visible only when its ancestors are, so the isVisible checks on the
        // panels need the form shown first.
        form->show();
        ProcessEvents();
    }
    // Clicks the help item as the menu does.
    void Click(const char* item) {
        // The lookup goes by object name, not by caption. A failed ASSERT leaves only this helper,
        // and the calling test goes on.
        auto* action = form->PopupMenu1->findChild<QAction*>(item);
        ASSERT_NE(action, nullptr) << item;
        action->trigger();
        ProcessEvents();
    }
    std::string Text() const { return form->RichEdit1->toPlainText().toStdString(); }
    // Uses the whole screen, not the area free of task bars, and the panel's fixed size of 401 by
    // 449. Integer division drops the half pixel: on a 1920 by 1080 screen the result is (759,
    // 315).
    QPoint CentredOnScreen() const {
        const QSize screen = QGuiApplication::primaryScreen()->size();
        return {(screen.width() - 401) / 2, (screen.height() - 449) / 2};
    }
    // Block formats keep lengths in pixels, while the expectations are in points. At 96 dots per
    // inch, 20 pixels give 20 * 72 / 96 = 15 points.
    double Points(qreal pixels) const { return pixels * 72.0 / form->RichEdit1->logicalDpiX(); }
};

TEST_F(HelpPagesTest, ThePanelHoldsTheTextAndTheCloseButton) {
    // isHidden asks about the panel's own state, so the check does not pass merely because a
    // parent is out of sight.
    EXPECT_TRUE(form->Panel3->isHidden());
    EXPECT_EQ(form->Panel3->size(), QSize(401, 449));
    EXPECT_EQ(form->Panel3->palette().color(QPalette::Window), QColor(Qt::red));
    EXPECT_EQ(form->RichEdit1->parentWidget(), form->Panel3);
    EXPECT_EQ(form->RichEdit1->geometry(), QRect(16, 16, 369, 369));
    EXPECT_EQ(form->RichEdit1->font().pixelSize(), 13);
    EXPECT_TRUE(form->RichEdit1->font().bold());
    EXPECT_EQ(form->RichEdit1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The edits typed in the replacement test below depend on this.
    EXPECT_FALSE(form->RichEdit1->isReadOnly());
    EXPECT_EQ(form->Button7->parentWidget(), form->Panel3);
    EXPECT_EQ(form->Button7->geometry(), QRect(160, 408, 75, 25));
    EXPECT_EQ(form->Button7->text(), "Close");
    EXPECT_TRUE(form->Button7->font().bold());
}

TEST_F(HelpPagesTest, EachPageReadsAsTitleEmptyLineAndBody) {
    // No page is closed in between, so from the second one on each page replaces a shown one.
    for (const Page& page : kPages) {
        SCOPED_TRACE(page.item);
        Click(page.item);
        ASSERT_TRUE(form->Panel3->isVisible());
        EXPECT_EQ(form->Panel3->pos(), CentredOnScreen());
        EXPECT_TRUE(prompts.errors.empty());

        // The text: title, empty line, body, and the line break after it.
        const std::string text = Text();
        if (!page.body.empty()) {
            EXPECT_EQ(text, page.title + "\n\n" + page.body + "\n");
        } else {
            const std::string start = page.title + "\n\n" + kOverviewStart;
            // Has to stop the test on a mismatch: the substr below throws when the text is shorter
            // than start.
            ASSERT_EQ(text.substr(0, start.size()), start);
            const std::string copyright = text.substr(start.size());
            EXPECT_EQ(copyright.find("Copyright"), 0u) << copyright;
            EXPECT_NE(copyright.find("Brennick's Programming"), std::string::npos) << copyright;
            EXPECT_EQ(copyright.find('\n'), copyright.size() - 1) << "one line, then the closing line break";
        }

        // The formats, paragraph by paragraph.
        const QTextDocument& document = *form->RichEdit1->document();
        int index = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next(), ++index) {
            SCOPED_TRACE("paragraph " + std::to_string(index) + ": " + block.text().left(30).toStdString());
            const QTextBlockFormat paragraph = block.blockFormat();
            const bool title = index < 2;  // the title and the empty line after it
            if (index == 0) {
                EXPECT_EQ(block.text().toStdString(), page.title);
            } else if (index == 1) {
                EXPECT_TRUE(block.text().isEmpty());
            }
            // The mask drops vertical alignment bits. Qt reports an alignment that was never set
            // as left.
            EXPECT_EQ(paragraph.alignment() & Qt::AlignHorizontal_Mask, title ? Qt::AlignHCenter : Qt::AlignLeft);
            EXPECT_NEAR(Points(paragraph.textIndent()), title ? 0 : 15, 0.01);
            EXPECT_NEAR(Points(paragraph.rightMargin()), title ? 0 : 15, 0.01);
            EXPECT_EQ(paragraph.leftMargin(), 0);
            // An empty paragraph has no fragments, so only its paragraph format is checked.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextCharFormat chars = it.fragment().charFormat();
                EXPECT_EQ(chars.fontPointSize(), title ? 16 : 10);
                EXPECT_EQ(chars.fontWeight(), title ? QFont::Bold : QFont::Normal);
                EXPECT_FALSE(chars.fontItalic());
                EXPECT_FALSE(chars.fontUnderline());
                EXPECT_FALSE(chars.fontStrikeOut());
                // pointSize is -1 for a font sized in pixels, as the editor's own is, so this
                // shows that the point size is the one in force.
                EXPECT_EQ(chars.font().pointSize(), title ? 16 : 10);
            }
        }
        // After the loop index is the number of paragraphs. The smallest page has four: title,
        // empty line, one body paragraph and the empty one after the closing line feed. Pricing
        // has six.
        EXPECT_GT(index, 3);
    }
}

TEST_F(HelpPagesTest, TheFirstLineOfABodyParagraphStartsFurtherIn) {
    Click("Pricing1");
    // Blocks count from 0, so 2 is the first one after the title and the empty line.
    const QTextBlock first = form->RichEdit1->document()->findBlockByNumber(2);
    ASSERT_TRUE(first.text().startsWith("There are many"));
    const QTextLayout* layout = first.layout();
    ASSERT_GT(layout->lineCount(), 1) << "the paragraph wraps in the panel";
    // Both lines share the left margin, which cancels out in the difference and leaves the indent
    // alone.
    EXPECT_NEAR(Points(layout->lineAt(0).x() - layout->lineAt(1).x()), 15, 0.5);
}

TEST_F(HelpPagesTest, APageReplacesTheShownOneAndIsRebuiltAfterClose) {
    Click("Pricing1");
    const std::string pricing = Text();
    const QPoint where = form->Panel3->pos();

    Click("GettingStarted1");
    EXPECT_EQ(Text(), "Getting Started\n\n" + kGettingStarted + "\n");
    EXPECT_EQ(form->Panel3->pos(), where);

    // The user's edits are lost; "Close" keeps the text until the next page.
    form->RichEdit1->setFocus();
    // Typing goes in at the caret, so it is moved to the front for the edit to show up in the
    // first seven characters.
    form->RichEdit1->moveCursor(QTextCursor::Start);
    QTest::keyClicks(form->RichEdit1, "edited ");
    ASSERT_EQ(Text().substr(0, 7), "edited ");
    QTest::mouseClick(form->Button7, Qt::LeftButton);
    EXPECT_TRUE(form->Panel3->isHidden());
    EXPECT_EQ(Text().substr(0, 7), "edited ");

    QScrollBar& scroll = *form->RichEdit1->verticalScrollBar();
    scroll.setValue(scroll.maximum());
    // Without a page long enough to scroll, the later check for 0 would pass whether or not the
    // view was reset.
    ASSERT_GT(scroll.value(), 0);
    Click("Pricing1");
    EXPECT_TRUE(form->Panel3->isVisible());
    EXPECT_EQ(Text(), pricing);
    // The new page is read from its top, the caret at its start.
    EXPECT_EQ(scroll.value(), 0);
    // Typing "edited " left the caret at 7, so 0 shows that the new page moved it.
    EXPECT_EQ(form->RichEdit1->textCursor().position(), 0);
}

TEST_F(HelpPagesTest, APageLeavesTheOtherPanelsAsTheyAre) {
    // Both are shown directly, without their menu items, so that a page or "Close" hiding other
    // panels would be noticed.
    form->Panel1->show();
    form->ListBox4->show();
    Click("Overview1");
    EXPECT_TRUE(form->Panel1->isVisible());
    EXPECT_TRUE(form->ListBox4->isVisible());
    EXPECT_TRUE(form->Panel3->isVisible());
    QTest::mouseClick(form->Button7, Qt::LeftButton);
    EXPECT_TRUE(form->Panel1->isVisible());
    EXPECT_TRUE(form->ListBox4->isVisible());
    EXPECT_FALSE(form->Panel3->isVisible());
}

}  // namespace
}  // namespace kestrovane::test
