// The playlist builder panel: browse to a folder, click files to append them
// to the playlist (or take the whole folder with "Add All"), click rows to
// remove them, save the list under a name, close.

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <vector>

#include "app/kestrovane.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "platform/folders.h"
#include "platform/opened_files.h"
#include "platform/paths.h"
#include "platform/widgets/browsers.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/list_box.h"
#include "platform/widgets/prompts.h"
#include "playlist/panels.h"
#include "settings/settings_file.h"

namespace kestrovane {

void TKestrovane::NewPlayList1Click() {
    // The list shows the playlist from now on, and follows its every change.
    ListBox1->ShowItemsOf(S.Playlist);
    EditPlaylist(*this).Clear();
    builderSavedEdits_ = S.PlaylistEdits;
    ShowCentred(*Panel1, *this);
    // At the first opening the browsers start in the start-up folder; after
    // that they stay where the user left them.
    if (DirectoryListBox1->Directory().empty()) {
        const std::string home = S.HomeDir.empty() ? CurrentDirectory() : S.HomeDir;
        DriveComboBox1->SelectVolumeOf(home);
        DirectoryListBox1->SetDirectory(home);  // its Change fills the file list
    }
}

void TKestrovane::DriveComboBox1Change() { DirectoryListBox1->SetDrive(DriveComboBox1->Drive()); }

void TKestrovane::DirectoryListBox1Change() { FileListBox1->SetDirectory(DirectoryListBox1->Directory()); }

void TKestrovane::FileListBox1Click() {
    const std::string name = FileListBox1->FileName();
    // A playlist keeps one entry a line: such a name would come back cut in two.
    if (!IsKeepableName(name)) {
        Ask().ShowNotice(UnkeepableNameRefusal(name));
        return;
    }
    EditPlaylist(*this).Add(name);
    ListBox1->scrollToBottom();  // the appended entry in view
}

void TKestrovane::Button1Click() {
    // The folder is read completely before the playlist is replaced, so a
    // folder that cannot be read, or does not answer in time, leaves the
    // playlist as it was.
    const std::string folder = WorkingDirectory();
    // Files whose names a playlist cannot keep (a line break or a NUL byte)
    // are left out and named; written by the reading, read once it is done.
    auto refused = std::make_shared<std::vector<std::string>>();
    ReadPlaylist(
        *this, *folderReads_, *ListBox1, *Panel1, "The folder " + folder,
        [folder, refused] {
            TStringList files;
            std::string entry;
            ForEachPlainFile(folder, [&](std::string_view name) {
                entry.assign(folder).append("/").append(name);
                if (IsKeepableName(entry)) {
                    files.Add(entry);
                } else {
                    refused->push_back(entry);
                }
            });
            return files;
        },
        [this, refused](PlaylistReading& read) {
            if (!read.error.empty()) throw Exception(read.error);
            if (read.movedOn) return;
            EditPlaylist(*this).Assign(std::move(read.entries));
            for (const std::string& name : *refused) Ask().ShowNotice(UnkeepableNameRefusal(name));
        });
}

void TKestrovane::ListBox1Click() { EditPlaylist(*this).Delete(ListBox1->ItemIndex()); }

namespace {

// Why a typed playlist name cannot be used; empty when it can. Playlists
// live in the start-up folder, where the chooser lists them: a name must not
// lead elsewhere, and a name starting with "." (".", ".." among them) would
// make a hidden file that the chooser never lists.
std::string NameRefusal(const std::string& typed, const std::string& homeDir) {
    if (typed.find('/') != std::string::npos) {
        return "A playlist name cannot contain \"/\": playlists are kept in the start-up folder " + homeDir +
               ". Type a name without it.";
    }
    if (typed.empty() || typed.front() == '.') {
        return "A playlist name cannot be empty or start with \".\": the playlist would not be listed in "
               "\"Select Play List\". Type another name.";
    }
    return {};
}

}  // namespace

void TKestrovane::Button3Click() {
    const std::string typed = ToNativePath(Edit1->text());
    if (const std::string refusal = NameRefusal(typed, S.HomeDir); !refusal.empty()) {
        Ask().ShowError(refusal);
        Edit1->setFocus();
        Edit1->selectAll();
        return;
    }
    const std::string name = typed + ".plt";
    const std::string path = HomeFile(S.HomeDir, name);
    // Two saves at once would race for their files.
    if (playlistSaves_->Pending()) {
        Ask().ShowNotice("A playlist is still being saved; nothing else was saved. Save again once it is done.");
        return;
    }
    // The start-up folder may lie on a share that stops answering: whether
    // the name is taken is asked off the window's thread, and so is the save.
    // What is saved is the list as it stood at the click.
    playlistSaves_->Start(
        [path] { return FileExists(path); },
        [this, name, path, entries = S.Playlist, edits = S.PlaylistEdits](bool exists) {
            // An existing playlist is replaced only when the user says so;
            // else the name stays in the field to be changed.
            if (exists &&
                Ask().AskYesNo("Replace playlist?", "A playlist named \"" + name + "\" already exists in " + S.HomeDir +
                                                        ".\nDo you want to replace it?") != Prompts::Answer::Yes) {
                Edit1->setFocus();
                Edit1->selectAll();
                return;
            }
            SavePlaylist(*playlistSaves_, entries, path, [this, path, edits] {
                // The list as it stood at the click is kept in a file now.
                builderSavedEdits_ = edits;
                RememberPlaylist(*this, path);
                ++S.PlaylistCounter;
                Edit1->setText(FromNativePath(ProposedPlaylistName(S)));
            });
        },
        [this] { throw Exception(DoesNotAnswer("The start-up folder " + S.HomeDir) + ": nothing was saved"); });
}

bool TKestrovane::BuilderHoldsUnsavedList() const {
    return !Panel1->isHidden() && S.Playlist.Count() > 0 && S.PlaylistEdits != builderSavedEdits_;
}

void TKestrovane::Button2Click() { CloseAndPlay(*this, *Panel1); }

void TKestrovane::Button9Click() { ClosePanel(*this, *Panel1); }

void TKestrovane::ConnectBuilderEvents() {
    folderReads_ = NewFileSystemLane();
    On(NewPlayList1, &QAction::triggered, &TKestrovane::NewPlayList1Click);
    On(DriveComboBox1, &TDriveComboBox::Change, &TKestrovane::DriveComboBox1Change);
    On(DirectoryListBox1, &TDirectoryListBox::Change, &TKestrovane::DirectoryListBox1Change);
    On(FileListBox1, &TListBox::Click, &TKestrovane::FileListBox1Click);
    On(Button1, &QPushButton::clicked, &TKestrovane::Button1Click);
    On(ListBox1, &TListBox::Click, &TKestrovane::ListBox1Click);
    On(Button3, &QPushButton::clicked, &TKestrovane::Button3Click);
    On(Button2, &QPushButton::clicked, &TKestrovane::Button2Click);
    On(Button9, &QPushButton::clicked, &TKestrovane::Button9Click);
    InstallDropTargets(*this);
    // A folder the user opened in the folder list could not be entered, or a
    // list did not answer in time.
    const auto showFailure = [this](const QString& message) {
        Ask().ShowError(ExceptionDisplayText(ToNativePath(message)));
    };
    connect(DirectoryListBox1, &TDirectoryListBox::Failed, this, showFailure);
    connect(FileListBox1, &TFileListBox::Failed, this, showFailure);
    connect(DriveComboBox1, &TDriveComboBox::Failed, this, showFailure);
}

}  // namespace kestrovane
