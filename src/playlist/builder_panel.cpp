// The playlist builder panel: browse to a folder, click files to append them
// to the playlist (or take the whole folder with "Add All"), click rows to
// remove them, save the list under a name, close.

#include <QAction>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>

#include "app/kestrovane.h"
#include "platform/browsers.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "platform/handler_guard.h"
#include "platform/list_box.h"
#include "platform/paths.h"
#include "platform/prompts.h"
#include "playlist/panels.h"

namespace kestrovane {

void TKestrovane::NewPlayList1Click() {
    EditPlaylist(*this).Clear();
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
    EditPlaylist(*this).Add(FileListBox1->FileName());
    ListBox1->SetItems(S.Playlist);
    ListBox1->scrollToBottom();  // the appended entry in view
}

namespace {

struct FolderFiles {
    TStringList files;
    std::string error;
};

}  // namespace

void TKestrovane::Button1Click() {
    // The folder is read completely, off the window's thread (it may lie on a
    // mount that stops answering), before the playlist is replaced, so a
    // folder that cannot be read, or does not answer in time, leaves the
    // playlist and the rows as they were.
    const std::string folder = CurrentDirectory();
    if (folder.empty()) throw Exception("Cannot read the working directory");
    auto rows = std::make_shared<TStringList>(ListBox1->Notice().isEmpty() ? ListBox1->Items() : TStringList());
    const unsigned long long edits = PlaylistEdits();
    const bool answered = folderReads_->Start(
        [folder] {
            FolderFiles read;
            std::string entry;
            try {
                ForEachPlainFile(folder, [&](std::string_view name) {
                    entry.assign(folder).append("/").append(name);
                    read.files.Add(entry);
                });
            } catch (const std::exception& error) {
                read.error = error.what();
            }
            return read;
        },
        [this, rows, edits](FolderFiles& read) {
            const bool late = !ListBox1->Notice().isEmpty();
            if (late) ListBox1->SetItems(*rows);
            ListBox1->SetNotice({});
            if (!read.error.empty()) throw Exception(read.error);
            // Answered after the playlist changed or the panel closed.
            if (late && (edits != PlaylistEdits() || !Panel1->isVisible())) return;
            EditPlaylist(*this) = std::move(read.files);
            ListBox1->Clear();
            ListBox1->SetItems(S.Playlist);
        },
        [this, rows, folder] {
            ListBox1->SetItems(*rows);
            ListBox1->SetNotice({});
            throw Exception("The folder " + folder + " does not answer (gave up after " +
                            std::to_string(kFileSystemBound.count() / 1000) + " seconds)");
        });
    if (answered) return;
    ListBox1->Clear();
    ListBox1->SetNotice(kReadingNotice);
}

void TKestrovane::ListBox1Click() {
    const int row = ListBox1->ItemIndex();
    EditPlaylist(*this).Delete(row);
    ListBox1->DeleteItem(row);
}

void TKestrovane::Button3Click() {
    const std::string path = JoinPath(S.HomeDir, ToNativePath(Edit1->text()) + ".plt");
    S.Playlist.SaveToFile(path);
    RememberPlaylist(*this, path);
    ++S.PlaylistCounter;
    Edit1->setText(QString("PlayList%1").arg(S.PlaylistCounter));
}

void TKestrovane::Button2Click() { CloseAndPlay(*this, *Panel1); }

void TKestrovane::Button9Click() { ClosePanel(*this, *Panel1); }

void TKestrovane::ConnectBuilderEvents() {
    folderReads_ = new FileSystemCalls(this);
    folderReads_->SetFailureHandler(
        [this](const std::string& message) { Ask().ShowError(ExceptionDisplayText(message)); });
    On(NewPlayList1, &QAction::triggered, &TKestrovane::NewPlayList1Click);
    On(DriveComboBox1, &TDriveComboBox::Change, &TKestrovane::DriveComboBox1Change);
    On(DirectoryListBox1, &TDirectoryListBox::Change, &TKestrovane::DirectoryListBox1Change);
    On(FileListBox1, &TListBox::Click, &TKestrovane::FileListBox1Click);
    On(Button1, &QPushButton::clicked, &TKestrovane::Button1Click);
    On(ListBox1, &TListBox::Click, &TKestrovane::ListBox1Click);
    On(Button3, &QPushButton::clicked, &TKestrovane::Button3Click);
    On(Button2, &QPushButton::clicked, &TKestrovane::Button2Click);
    On(Button9, &QPushButton::clicked, &TKestrovane::Button9Click);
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
