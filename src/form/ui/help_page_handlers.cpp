// The help pages: a title and a body built afresh in RichEdit1 on the red help
// panel, which stands at the centre of the screen.

#include <QFrame>
#include <QScreen>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextEdit>

#include "app/contact.h"
#include "app/kestrovane.h"
#include "platform/widgets/screens.h"
#include "ui/presentation.h"

namespace kestrovane {

namespace {

// ShowHelpPage turns this into pixels for the display: at 144 dots per inch, 15 * 144 / 72 gives
// 30.
constexpr int kIndentPoints = 15;

const std::string kOverviewBody =
    "Kestrovane is a Freeware multimedia file player which will play most MS-Windows supported file types "
    "including .wav, .mp3 .mpg, .avi etc.. It is relatively small and fast and is compatible with all Windows "
    "platforms '95-XP.\n\n \n\n"
    "Copyright (c) Brennick's Programming. All rights reserved.";

// Menu items, buttons and keys are named here as plain words. Nothing ties them to the real
// captions, so a renamed control has to be changed here by hand.
const std::string kGettingStartedBody =
    "The first thing to do is make a \"PlayList.\" That is, a list of multi-media files (such as MP3s or AVIs) "
    "that you want to play. Right click on the main screen to bring up the menu display and select \"New "
    "PlayList\" navigate to the location of the Multimedia files that you want to play and click on the name "
    "of each in order. The file names appear in the white box to the right of the selection box.  If you make "
    "a mistake, click the erroneous file name in the right box and it will be removed from the play list.  "
    "When done, click the \"Close\" button any the list is ready to play.\n\n Using the lists you have "
    "previously saved is just a matter of right clicking on the main screen to bring up the menu and clicking "
    "\"Select Play List\".   Two white boxes will appear.  Click the name of the playlist in the left box to "
    "select it and the names of the files it contains will be displayed in the right box.  If you are happy "
    "with the list the way it is click the \"Close\" button and you're ready to play.\n\nKestrovane plays the "
    "list continuously one file after another.  Video clips may be displayed full screen without the border "
    "and Taskbar by selecting \"No Border\" from the menu. \n\nKeyboard Controls:  \"P\" for Play.  \"S\" for "
    "Stop. \"N\" for Next.  \"Esc\" quits the program.";

std::string AboutBody() {
    return std::string(
               "Brennick's Programming specializes in small, utility applications for personal and small "
               "business use. If you know exactly what you want your computer(s) to do Brennick's Programming "
               "can make it happen. High quality, low cost custom software available in days, not months.  "
               "Please send inquiries to ") +
           kContactAddress + " with as much detail about your project as you know.\n\n";
}

// The figures hang together: 9 hours at $20.00 make the $180.00, so a new rate or number of hours
// needs a new total.
const std::string kPricingBody =
    "There are many factors to consider in all custom work but basically I charge $65.00/hr. if you want to "
    "own the work outright (work-for-hire).  That is, so that you can sell copies and pay me nothing more.  "
    "If you only need a copy of the program for personal or business use, I estimate my time at "
    "$20.00/hr.\n\nFor example, if you had custom ordered a copy of this software it would have cost $180.00 "
    "as development time was only 9 hours and there were no material costs.";

// Reads the paragraph's format, changes the alignment alone and writes it back, so margins and
// indent survive. Paragraphs begun from this one by a line feed inherit the result.
void SetAlignment(QTextCursor& cursor, Qt::Alignment alignment) {
    QTextBlockFormat block = cursor.blockFormat();
    block.setAlignment(alignment);
    cursor.setBlockFormat(block);
}

// Appends text and a line break at the cursor in the current formats; every
// line feed in text starts a new paragraph.
void AppendLine(QTextCursor& cursor, const std::string& text) {
    // Each byte becomes one character, so the page texts must stay within Latin-1; a UTF-8 letter
    // of two bytes would show as two characters.
    cursor.insertText(QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())) + '\n');
}

}  // namespace

// Builds the page in order, because a format set at the cursor governs only what is inserted after
// it: centred bold title first, then the formats are switched and the body follows.
void TKestrovane::ShowHelpPage(const std::string& title, const std::string& body) {
    const QSize screen = ScreenOf(*this)->size();
    // Half of the space left over goes on each side: a panel 600 wide on a screen 1920 wide is put
    // at x = 660.
    Panel3->move((screen.width() - Panel3->width()) / 2, (screen.height() - Panel3->height()) / 2);
    // Without this the new page would be added below the one shown before.
    RichEdit1->clear();
    Panel3->show();
    // A panel that is already visible is not brought forward by show() alone; this puts it above
    // its sibling widgets.
    Panel3->raise();

    // This cursor is separate from the widget's own, which is why the widget's is sent to the
    // start on its own at the end.
    QTextCursor cursor(RichEdit1->document());
    cursor.movePosition(QTextCursor::End);
    SetAlignment(cursor, Qt::AlignHCenter);
    QTextCharFormat chars = cursor.charFormat();
    chars.setFontPointSize(S.TitleFontSize);
    chars.setFontWeight(QFont::Bold);
    chars.setFontItalic(false);
    chars.setFontUnderline(false);
    chars.setFontStrikeOut(false);
    cursor.setCharFormat(chars);
    // The callers' titles end in a line feed and AppendLine adds another, so an empty paragraph
    // parts title and body.
    AppendLine(cursor, title);

    // The paragraph the cursor now stands in was begun from the title's and is still centred.
    SetAlignment(cursor, Qt::AlignLeft);
    chars = cursor.charFormat();
    chars.setFontPointSize(S.BodyFontSize);
    // Bold would otherwise run on into the body. Italic, underline and strike-out are still off
    // from the title and need no second reset.
    chars.setFontWeight(QFont::Normal);
    cursor.setCharFormat(chars);
    // Points as the display has them (20 pixels at 96 dots per inch).
    const qreal indent = kIndentPoints * RichEdit1->logicalDpiX() / 72.0;
    // Fetched again after the alignment was set, so that writing it back keeps the left alignment.
    QTextBlockFormat block = cursor.blockFormat();
    block.setRightMargin(indent);
    // Moves only the first line of a paragraph. The body's later paragraphs inherit it, while the
    // title above stays without indent or margin.
    block.setTextIndent(indent);
    cursor.setBlockFormat(block);
    AppendLine(cursor, body);

    // The page is read from its top.
    RichEdit1->moveCursor(QTextCursor::Start);
}

void TKestrovane::Overview1Click() { ShowHelpPage("Overview\n", kOverviewBody); }

void TKestrovane::GettingStarted1Click() { ShowHelpPage("Getting Started\n", kGettingStartedBody); }

void TKestrovane::AboutBrennicksProgramming2Click() { ShowHelpPage("Brennick's Programming\n", AboutBody()); }

void TKestrovane::Pricing1Click() { ShowHelpPage("Pricing\n", kPricingBody); }

// The text stays in RichEdit1 until the next ShowHelpPage clears it.
void TKestrovane::Button7Click() { Panel3->hide(); }

}  // namespace kestrovane
