#pragma once
// TKestrovane: the program's one window. Playback, the splash, the panels and
// the menus all take place on it. Its methods are the event handlers of the
// form and its components; each is defined in the folder of the concern that
// owns it (the folders beside app/) and connected
// through the handler guard, so a failure is shown and the program runs on.

#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shared_state.h"
#include "media/media_backend.h"

class QAction;
class QActionGroup;
class QLineEdit;
class QMenu;
class QPushButton;
class QTextEdit;
class QTimer;
class QFrame;

namespace kestrovane {

class DesktopPanels;
class FileSystemCalls;
struct OpenedFiles;
class FormCanvas;
class Prompts;
class TDirectoryListBox;
class TDriveComboBox;
class TFileListBox;
class TListBox;
class TMediaPlayer;
class PlaySequence;

// What the form takes from its surroundings; tests put their own in place.
struct FormServices {
    // Questions and notices; null: Qt's dialogs.
    Prompts* prompts = nullptr;
    // The media engine; null: libmpv.
    std::unique_ptr<MediaBackend> media;
    // Finds the desktop's panels at start-up; empty: the real desktop.
    std::function<std::unique_ptr<DesktopPanels>()> findPanels;
    // Ends the process at once with an exit code; empty: std::_Exit.
    std::function<void(int)> exitProcess;
};

class TKestrovane : public QWidget {
    Q_OBJECT

public:
    // Splash ticks come every 16 ms: 254 ticks make a fade of about 4 s.
    static constexpr int kSplashTickMs = 16;

    TKestrovane(SharedState& state, FormServices services);
    ~TKestrovane() override;

    // ---- components (designed names) ----
    TListBox* ListBox4 = nullptr;          // current list display
    TMediaPlayer* MediaPlayer1 = nullptr;  // media player, driven by calls only
    QFrame* Panel1 = nullptr;              // playlist builder
    TDriveComboBox* DriveComboBox1 = nullptr;
    TDirectoryListBox* DirectoryListBox1 = nullptr;
    TFileListBox* FileListBox1 = nullptr;
    TListBox* ListBox1 = nullptr;
    QPushButton* Button1 = nullptr;  // "Add All"
    QPushButton* Button9 = nullptr;  // "Close"
    QPushButton* Button2 = nullptr;  // "Close and Play"
    QPushButton* Button3 = nullptr;  // "Save Playlist As"
    QLineEdit* Edit1 = nullptr;      // playlist name
    QFrame* Panel2 = nullptr;        // playlist chooser
    TListBox* ListBox2 = nullptr;    // saved playlists
    TListBox* ListBox3 = nullptr;    // entries of the chosen playlist
    QPushButton* Button4 = nullptr;  // "Close and Play"
    QPushButton* Button8 = nullptr;  // "Close"
    QPushButton* Button5 = nullptr;  // "Add File"
    QPushButton* Button6 = nullptr;  // "Save"
    QFrame* Panel3 = nullptr;        // help pages
    QTextEdit* RichEdit1 = nullptr;
    QPushButton* Button7 = nullptr;  // "Close"
    QTimer* Timer1 = nullptr;        // splash ticks; null once disposed of
    QMenu* PopupMenu1 = nullptr;     // main menu
    QMenu* PopupMenu2 = nullptr;     // current list display's menu

    // Main menu items, in menu order.
    QAction* NoBoarder1 = nullptr;
    QMenu* Monitor1 = nullptr;  // the monitors: the one chosen is where the window stands
    QAction* NewPlayList1 = nullptr;
    QAction* SelectPlayList1 = nullptr;
    QMenu* StartUpOptions1 = nullptr;
    QAction* AutoPlay1 = nullptr;
    QAction* NoBorder1 = nullptr;
    QAction* MinimizeatStartup1 = nullptr;
    QMenu* PictureTime1 = nullptr;  // its items, one for each still time, in PictureTimes1
    QActionGroup* PictureTimes1 = nullptr;
    QAction* StartatLogin1 = nullptr;
    QAction* DisplayCurrentList1 = nullptr;
    QAction* CloseListDisplay1 = nullptr;
    QAction* Play1 = nullptr;
    QAction* Stop1 = nullptr;
    QMenu* Help1 = nullptr;
    QAction* Overview1 = nullptr;
    QAction* GettingStarted1 = nullptr;
    QAction* AboutBrennicksProgramming2 = nullptr;
    QAction* Pricing1 = nullptr;
    QAction* LastNotices1 = nullptr;  // the notices given since the start, with their times
    QAction* Uninstall1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* ClosePlayList1 = nullptr;  // the one item of PopupMenu2

    FormCanvas& Canvas() { return *canvas_; }
    SharedState& State() { return S; }
    Prompts& Ask() { return *prompts_; }
    // What plays next: every play decision of the form goes through it.
    PlaySequence& Sequence() { return *sequence_; }
    // A new lane of file-system calls whose late failures and time-outs are
    // shown in the exception display, as a handler's failures are.
    FileSystemCalls* NewFileSystemLane();

    // ---- application frame ----
    void FormCreate();
    void FormClose();
    void Exit1Click();
    void ApplyBorderlessLayout();
    void ApplyBorderedLayout();
    // TaskbarWnd := the desktop's panels, null when there are none.
    void FindTaskbar();

    // ---- the monitor ----
    // The monitor named on the command line, for this start only (before
    // FormCreate); empty: the one chosen in the menu, kept in the settings.
    void SetMonitorOfThisStart(const std::string& name);
    // Monitor1 lists the monitors; a click on one puts the window there and
    // keeps the choice. While the chosen monitor is not connected the window
    // stands on the primary one, and it goes back once the monitor returns.
    void Monitor1Popup();
    void Monitor1ItemClick();
    void MonitorsChanged();

    // ---- playback ----
    void PlayNext();
    void MediaPlayer1Notify();
    void FormKeyPress(char& key);
    void Play1Click();
    void Stop1Click();
    void NoBoarder1Click();
    // The loudness kept in the settings file, given to the player at start-up.
    void RestoreVolume();
    // Sets the loudness of playback (0 to 100, nearer values taken to the
    // ends) and keeps it for the next start.
    void ChangeVolume(int percent);
    // Files and folders given by name (the command line, a second start):
    // read off the window's thread, then played from the first as the
    // playlist being played, unsaved; at the end of the splash while it runs.
    void OpenFiles(const std::vector<std::string>& names);
    void PlayOpenedFiles(OpenedFiles& opened);

    // ---- settings and installation ----
    void AutoPlay1Click();
    void NoBorder1Click();
    void MinimizeatStartup1Click();
    // A still time picked in Picture Time: pictures stay that long from the
    // next one on, and the choice is kept.
    void PictureTime1Click();
    // The still time the settings hold goes to the player and is checked.
    void ApplyStillTime();
    void FindSpecialFolders();
    void CreateShortcut(const std::string& target);
    // At a later start: the launchers of this folder and of target, as an
    // earlier version wrote them, brought up to date.
    void RefreshLaunchers(const std::string& target);
    // "Start at Login": the entry in the session's autostart folder; its
    // presence is the choice.
    void StartatLogin1Click();
    void StartUpOptions1Popup();
    bool StartsAtLogin() const;
    void SetStartAtLogin(bool on);
    void Uninstall1Click();

    // ---- playlists ----
    void NewPlayList1Click();
    void DriveComboBox1Change();
    void DirectoryListBox1Change();
    void FileListBox1Click();
    void Button1Click();
    void ListBox1Click();
    void Button3Click();
    void Button2Click();
    void Button9Click();
    void SelectPlayList1Click();
    void ListBox2Click();
    void ListBox3Click();
    void Button5Click();
    void Button6Click();
    void Button4Click();
    void Button8Click();
    void DisplayCurrentList1Click();
    void ListBox4Click();
    void ListBox4ContextPopup();
    void ClosePlayList1Click();
    void CloseListDisplay1Click();
    // Local files and folders dropped onto the builder's list, or onto the
    // form with no panel open (which opens the builder with them). They are
    // looked at and read off the window's thread, as "Add All" reads.
    void ListBox1DragDrop(const std::vector<std::string>& paths);
    void FormDragDrop(const std::vector<std::string>& paths);

    // ---- presentation ----
    void Timer1Timer();
    void FormContextPopup();
    void ShowHelpPage(const std::string& title, const std::string& body);
    void Overview1Click();
    void GettingStarted1Click();
    void AboutBrennicksProgramming2Click();
    void Pricing1Click();
    void Button7Click();
    void LastNotices1Click();

    // Runs handler through the handler guard; true when it finished.
    bool Guarded(void (TKestrovane::*handler)());

signals:
    // A handler run through Guarded has returned (what it changed is in place).
    void Handled();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateComponents();
    void CreatePanels();
    void CreateMenus();
    // Connects sender's signal to handler through the handler guard.
    template <typename Sender, typename Signal>
    void On(Sender* sender, Signal signal, void (TKestrovane::*handler)());

    // The playlist named in the settings, read off the window's thread at
    // start-up (it may lie on a mount that does not answer); the window comes
    // up meanwhile, and the playlist fills in when the reading answers.
    void ReadStartupPlaylist(const std::string& path);
    // The start-up playlist has been read, has failed or was given up:
    // AutoPlay that waited for it at the splash's end goes on.
    void StartupPlaylistSettled();
    // The start-up playlist is still being read.
    bool PlaylistAwaited() const;
    // The builder is open with a list the user has changed since it was
    // opened or last saved: files handed over ask before they replace it.
    bool BuilderHoldsUnsavedList() const;

    // Each concern wires its own components' events.
    void ConnectFrameEvents();
    void ConnectMonitorEvents();
    // Reads the chosen monitor at start-up, and opens the window on it.
    void ReadChosenMonitor();
    // Puts the window on the monitor it should stand on before a layout
    // fills it; nothing when none is chosen.
    void PlaceOnChosenMonitor(bool goingFullScreen);
    void ConnectPlaybackEvents();
    void ConnectSettingsEvents();
    void ConnectBuilderEvents();
    void ConnectChooserEvents();
    void ConnectListDisplayEvents();
    void ConnectPresentationEvents();

    SharedState& S;
    std::unique_ptr<Prompts> ownPrompts_;
    Prompts* prompts_ = nullptr;
    std::unique_ptr<FormCanvas> canvas_;
    std::unique_ptr<DesktopPanels> panels_;
    std::function<std::unique_ptr<DesktopPanels>()> findPanels_;
    std::function<void(int)> exitProcess_;
    std::unique_ptr<PlaySequence> sequence_;
    // The chooser's reading of a saved playlist; the builder's "Add All".
    FileSystemCalls* playlistReads_ = nullptr;
    FileSystemCalls* folderReads_ = nullptr;
    // The reading of files given by name.
    FileSystemCalls* openReads_ = nullptr;
    // The saves of playlists ("Save", "Save Playlist As"); the start-up
    // playlist's reading.
    FileSystemCalls* playlistSaves_ = nullptr;
    FileSystemCalls* startupRead_ = nullptr;
    // The splash ended with AutoPlay on while the start-up playlist was
    // still being read: playback starts once it is in.
    bool autoPlayAwaitsPlaylist_ = false;
    // The playlist's edits as they stood when the builder opened it or last
    // saved it.
    unsigned long long builderSavedEdits_ = 0;
    // The monitor given on the command line; the one a click in Monitor1
    // chose; whether the layout last applied is the borderless one.
    std::string monitorOfThisStart_;
    std::string monitorClicked_;
    bool borderlessLayout_ = false;
};

template <typename Sender, typename Signal>
void TKestrovane::On(Sender* sender, Signal signal, void (TKestrovane::*handler)()) {
    connect(sender, signal, this, [this, handler] { Guarded(handler); });
}

}  // namespace kestrovane
