/*
 * Builds the main window and brings its raw Qt events to the form's handlers. The constructor
 * works in a fixed order: prompts, window look, canvas, player and play sequence, then the
 * controls, and last the signal connections and the key filter, because later steps use what
 * earlier ones made. Handlers run inside RunGuarded with the form's prompts, so the event
 * overrides here do not call them bare. Painting goes through the canvas, which is resized
 * together with the video area.
 */
#include "app/kestrovane.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <cstdlib>

#include "app/contact.h"
#include "media/media_player.h"
#include "media/mpv/backend.h"
#include "platform/file_system_calls.h"
#include "platform/widgets/browsers.h"
#include "platform/widgets/desktop_panels.h"
#include "platform/widgets/form_canvas.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/list_box.h"
#include "platform/widgets/prompts.h"
#include "playback/play_sequence.h"
#include "settings/settings_file.h"

namespace kestrovane {

namespace {

// The size is in pixels, like the fixed geometries of the controls, so the text keeps its
// proportion to them whatever the screen's dots per inch.
QFont ArialPixels(int pixels, bool bold) {
    QFont font("Arial");
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QPushButton* MakeButton(QWidget* parent, const char* caption, int left, int top, int width, int height,
                        bool bold = false) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(left, top, width, height);
    button->setFont(ArialPixels(13, bold));
    return button;
}

// The colour shows only because autoFillBackground is on. The explicit hide matters too: a child
// that was not hidden would appear together with the form at its first show.
QFrame* MakePanel(QWidget* parent, const QColor& color, int width, int height) {
    auto* panel = new QFrame(parent);
    panel->resize(width, height);
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Raised);
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, color);
    panel->setPalette(palette);
    panel->hide();
    return panel;
}

// List must be constructible from a parent and offer SetItemHeight; the plain, directory and file
// list boxes all get their shared look here.
template <typename List>
List* MakeList(QWidget* parent, int left, int top, int width, int height) {
    auto* list = new List(parent);
    list->setGeometry(left, top, width, height);
    list->setFont(ArialPixels(13, false));
    list->SetItemHeight(16);
    return list;
}

}  // namespace

// Each service left empty gets the real one: message boxes, the desktop's panels, process exit,
// the mpv backend. Prompts handed in are kept as a bare pointer and must outlive the form, while
// the form's own are held by ownPrompts_.
TKestrovane::TKestrovane(SharedState& state, FormServices services)
    : QWidget(nullptr),
      S(state),
      findPanels_(std::move(services.findPanels)),
      exitProcess_(std::move(services.exitProcess)) {
    if (services.prompts != nullptr) {
        prompts_ = services.prompts;
    } else {
        ownPrompts_ = std::make_unique<QtPrompts>(this);
        prompts_ = ownPrompts_.get();
    }
    if (!findPanels_) findPanels_ = [] { return FindDesktopPanels(); };
    // _Exit ends the process at once, without running destructors or atexit handlers. A function
    // handed in may return instead, and FormCreate returns right after calling it.
    if (!exitProcess_) exitProcess_ = [](int code) { std::_Exit(code); };

    setObjectName("Kestrovane");
    setWindowTitle(QString("Brennick's Programming: Smart Tools, Fair Cost, Quick Delivery.  Contact ") +
                   kContactAddress);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // Opaque: a refresh repaints from the canvas without erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setFocusPolicy(Qt::StrongFocus);
    // A framed window filling the work area until a layout changes it.
    setWindowState(Qt::WindowMaximized);

    // paintEvent and resizeEvent use the canvas, and resizeEvent also the player, without a null
    // check, so both must exist before the window gets its first events.
    canvas_ = std::make_unique<FormCanvas>(this);
    canvas_->SetFont(ArialPixels(64, true));

    std::unique_ptr<MediaBackend> media = services.media ? std::move(services.media) : CreateMpvBackend();
    MediaPlayer1 = new TMediaPlayer(std::move(media), this);
    // Video is drawn in this window, on a surface made at the first clip
    // with video to be shown.
    MediaPlayer1->SetDisplay(this);
    // Dereferences the player and the prompts, so both have to be set by now.
    sequence_ = std::make_unique<PlaySequence>(S, *MediaPlayer1, *prompts_, this);

    // Must come before the Connect calls, which attach to the controls and menu actions made here;
    // ConnectFrameEvents, for one, needs Exit1.
    CreateComponents();

    ConnectFrameEvents();
    ConnectMonitorEvents();
    ConnectPlaybackEvents();
    ConnectSettingsEvents();
    ConnectBuilderEvents();
    ConnectChooserEvents();
    ConnectListDisplayEvents();
    ConnectPresentationEvents();

    // The form sees every typed character before the focused control.
    qApp->installEventFilter(this);
}

// The body runs before any member is destroyed, so no key press can reach eventFilter once
// prompts_ or the canvas is gone.
TKestrovane::~TKestrovane() { qApp->removeEventFilter(this); }

// Each call makes a new lane, so a caller that wants to reuse one keeps the pointer, as
// ReadStartupPlaylist does with startupRead_. Failures come as message text and are shown through
// the same prompts as those of the handlers.
FileSystemCalls* TKestrovane::NewFileSystemLane() {
    auto* lane = new FileSystemCalls(this);
    lane->SetFailureHandler([this](const std::string& message) { Ask().ShowError(ExceptionDisplayText(message)); });
    return lane;
}

// The list is made before the panels, and Qt stacks later siblings on top, so an opened panel
// covers the list where they overlap.
void TKestrovane::CreateComponents() {
    ListBox4 = new TListBox(this);
    ListBox4->setGeometry(8, 16, 777, 417);
    ListBox4->setFont(ArialPixels(19, true));
    ListBox4->SetItemHeight(22);
    {
        QPalette palette = ListBox4->palette();
        palette.setColor(QPalette::Base, Qt::black);
        palette.setColor(QPalette::Text, Qt::yellow);
        ListBox4->setPalette(palette);
    }
    // Set explicitly so that the list does not take over a right-to-left direction from the
    // application.
    ListBox4->setLayoutDirection(Qt::LeftToRight);
    ListBox4->hide();

    CreatePanels();
    CreateMenus();

    Timer1 = new QTimer(this);
    Timer1->setInterval(kSplashTickMs);
    // Ticks are delivered only once an event loop runs. FormCreate stops the timer while the
    // first-run question is open and starts it again afterwards.
    Timer1->start();  // enabled from the moment the form is loaded
}

// Positions are relative to the panel that holds the control, not to the form, so a panel can be
// moved without touching them.
void TKestrovane::CreatePanels() {
    // Read from the application's palette, so a QApplication must exist before the form is made.
    const QColor buttonShadow = QApplication::palette().color(QPalette::Dark);

    Panel1 = MakePanel(this, buttonShadow, 697, 409);
    DriveComboBox1 = new TDriveComboBox(Panel1);
    DriveComboBox1->setGeometry(16, 16, 321, 22);
    DriveComboBox1->setFont(ArialPixels(13, false));
    DirectoryListBox1 = MakeList<TDirectoryListBox>(Panel1, 16, 48, 321, 97);
    FileListBox1 = MakeList<TFileListBox>(Panel1, 16, 160, 321, 97);
    Button1 = MakeButton(Panel1, "Add All", 16, 280, 97, 25);
    Button9 = MakeButton(Panel1, "Close", 128, 280, 97, 25);
    Button2 = MakeButton(Panel1, "Close and Play", 240, 280, 97, 25);
    ListBox1 = MakeList<TListBox>(Panel1, 352, 24, 321, 289);
    Button3 = MakeButton(Panel1, "Save Playlist As", 24, 336, 129, 25);
    Edit1 = new QLineEdit(Panel1);
    Edit1->setGeometry(184, 336, 489, 24);
    Edit1->setFont(ArialPixels(13, false));
    // Each call puts its second control right after its first, so the calls form a chain and their
    // order matters. Tab goes from the file list to the folders, the drives and the playlist, then
    // through the buttons and the name field, with Close last; this differs from the order of
    // creation.
    QWidget::setTabOrder(FileListBox1, DirectoryListBox1);
    QWidget::setTabOrder(DirectoryListBox1, DriveComboBox1);
    QWidget::setTabOrder(DriveComboBox1, ListBox1);
    QWidget::setTabOrder(ListBox1, Button1);
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, Edit1);
    QWidget::setTabOrder(Edit1, Button3);
    QWidget::setTabOrder(Button3, Button9);

    Panel2 = MakePanel(this, buttonShadow, 681, 409);
    ListBox2 = MakeList<TListBox>(Panel2, 24, 24, 289, 281);
    ListBox3 = MakeList<TListBox>(Panel2, 360, 24, 297, 281);
    Button4 = MakeButton(Panel2, "Close and Play", 32, 328, 113, 25);
    Button8 = MakeButton(Panel2, "Close", 176, 328, 113, 25);
    Button5 = MakeButton(Panel2, "Add File", 384, 328, 113, 25);
    Button6 = MakeButton(Panel2, "Save", 536, 328, 105, 25);
    // Close was made before Add File and Save but is reached after them.
    QWidget::setTabOrder(ListBox2, ListBox3);
    QWidget::setTabOrder(ListBox3, Button4);
    QWidget::setTabOrder(Button4, Button5);
    QWidget::setTabOrder(Button5, Button6);
    QWidget::setTabOrder(Button6, Button8);

    Panel3 = MakePanel(this, Qt::red, 401, 449);
    RichEdit1 = new QTextEdit(Panel3);
    RichEdit1->setGeometry(16, 16, 369, 369);
    RichEdit1->setFont(ArialPixels(13, true));
    RichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEdit1->setReadOnly(false);
    Button7 = MakeButton(Panel3, "Close", 160, 408, 75, 25, true);
}

void TKestrovane::CreateMenus() {
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName("PopupMenu1");
    // Gives each action its object name next to its caption. The name stays the same when the
    // caption changes, as FormCreate does with "AutoPlay" and "Stop AutoPlay".
    auto item = [](QMenu* menu, const char* name, const char* caption) {
        QAction* action = menu->addAction(caption);
        action->setObjectName(name);
        return action;
    };
    auto separator = [](QMenu* menu, const char* name) { menu->addSeparator()->setObjectName(name); };

    NoBoarder1 = item(PopupMenu1, "NoBoarder1", "No Border");
    Monitor1 = PopupMenu1->addMenu("Monitor");
    Monitor1->setObjectName("Monitor1");
    separator(PopupMenu1, "N1");
    NewPlayList1 = item(PopupMenu1, "NewPlayList1", "New Play List");
    SelectPlayList1 = item(PopupMenu1, "SelectPlayList1", "Select Play List");
    StartUpOptions1 = PopupMenu1->addMenu("Start-Up Options");
    StartUpOptions1->setObjectName("StartUpOptions1");
    AutoPlay1 = item(StartUpOptions1, "AutoPlay1", "AutoPlay");
    NoBorder1 = item(StartUpOptions1, "NoBorder1", "No Border");
    MinimizeatStartup1 = item(StartUpOptions1, "MinimizeatStartup1", "Minimize at Startup");
    StartatLogin1 = item(StartUpOptions1, "StartatLogin1", "Start at Login");
    PictureTime1 = PopupMenu1->addMenu("Picture Time");
    PictureTime1->setObjectName("PictureTime1");
    // An action group is exclusive by default, so checking one picture time unchecks the one
    // before.
    PictureTimes1 = new QActionGroup(PictureTime1);
    for (const int seconds : kStillTimes) {
        const std::string name = "PictureTime" + std::to_string(seconds) + "s1";
        QAction* action = item(PictureTime1, name.c_str(), (std::to_string(seconds) + " Seconds").c_str());
        action->setCheckable(true);
        // The number itself travels with the action, so it need not be parsed from the caption. A
        // value of 5 would give the name "PictureTime5s1", the caption "5 Seconds" and the data 5.
        action->setData(seconds);
        PictureTimes1->addAction(action);
    }
    DisplayCurrentList1 = item(PopupMenu1, "DisplayCurrentList1", "Display Current List");
    CloseListDisplay1 = item(PopupMenu1, "CloseListDisplay1", "Close List Display");
    separator(PopupMenu1, "N2");
    Play1 = item(PopupMenu1, "Play1", "Play");
    Stop1 = item(PopupMenu1, "Stop1", "Stop");
    Help1 = PopupMenu1->addMenu("Help");
    Help1->setObjectName("Help1");
    Overview1 = item(Help1, "Overview1", "Overview");
    GettingStarted1 = item(Help1, "GettingStarted1", "Getting Started");
    separator(Help1, "AboutBrennicksProgramming1");
    AboutBrennicksProgramming2 = item(Help1, "AboutBrennicksProgramming2", "About Brennick's Programming");
    Pricing1 = item(Help1, "Pricing1", "Pricing");
    LastNotices1 = item(PopupMenu1, "LastNotices1", "Last Notices");
    separator(PopupMenu1, "N4");
    Uninstall1 = item(PopupMenu1, "Uninstall1", "Uninstall");
    separator(PopupMenu1, "N3");
    Exit1 = item(PopupMenu1, "Exit1", "Exit");

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName("PopupMenu2");
    ClosePlayList1 = item(PopupMenu2, "ClosePlayList1", "Close Play List");
}

// Runs one handler and tells whether it finished. Handled is emitted in both cases, so listeners
// also hear of a handler that failed halfway.
bool TKestrovane::Guarded(void (TKestrovane::*handler)()) {
    const bool finished = RunGuarded(*prompts_, [this, handler] { (this->*handler)(); });
    emit Handled();
    return finished;
}

void TKestrovane::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // Only the damaged rectangle is copied from the canvas. As the window is marked opaque, Qt
    // does not clear that area first and the canvas has to cover it.
    canvas_->PaintOn(painter, event->rect());
}

void TKestrovane::resizeEvent(QResizeEvent* event) {
    // The canvas takes the new size before the repaint that follows a resize.
    canvas_->Resize(size());
    // The video keeps filling the window when the window system resizes it.
    MediaPlayer1->SetDisplayRect(rect());
    QWidget::resizeEvent(event);
}

void TKestrovane::closeEvent(QCloseEvent* event) {
    // Calls RunGuarded directly, so Handled is not emitted on closing. The event is accepted even
    // when FormClose fails: a failure there is reported but does not keep the window open.
    RunGuarded(*prompts_, [this] { FormClose(); });
    event->accept();
}

void TKestrovane::contextMenuEvent(QContextMenuEvent* event) {
    Guarded(&TKestrovane::FormContextPopup);
    event->accept();
}

// Installed on the application, so it sees the events of every object in the program and has to
// sort out quickly those that are not key presses on a widget.
bool TKestrovane::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    // A key event travels from the focused control up to the form; the form
    // looks at it once, at its first stop, and only when it is typed in this
    // window.
    auto* widget = static_cast<QWidget*>(watched);
    // Without a focused control the form itself counts as the first stop, so the keys work with
    // nothing selected.
    QWidget* first = QApplication::focusWidget() != nullptr ? QApplication::focusWidget() : this;
    // isAncestorOf is false for the form itself, hence the separate comparison. It is also false
    // for a widget in another window, which keeps keys typed into a dialog away from the form.
    if (widget != first || (widget != this && !isAncestorOf(widget))) return false;
    const QString text = static_cast<QKeyEvent*>(event)->text();
    // Arrow and function keys carry no text and stop here, as does "é" (0xE9). "p" passes, and so
    // does Esc, whose text is the single character 0x1B.
    if (text.size() != 1 || text.at(0).unicode() > 0x7F) return false;
    char key = static_cast<char>(text.at(0).unicode());
    // The handler works on a copy of the character; the event keeps its own text, which the
    // control then receives. Handled is not emitted from here.
    RunGuarded(*prompts_, [this, &key] { FormKeyPress(key); });
    return false;  // the control still receives the character
}

}  // namespace kestrovane
