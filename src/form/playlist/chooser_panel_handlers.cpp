// The playlist chooser panel: pick a saved playlist to make it the current
// one, remove entries, append a file, save the list back over its file, close.

#include <QAction>
#include <QFrame>
#include <QPushButton>
#include <optional>

#include "app/kestrovane.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "platform/opened_files.h"
#include "platform/paths.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/list_box.h"
#include "platform/widgets/prompts.h"
#include "playlist/panels.h"
#include "settings/settings_file.h"

namespace kestrovane {

void TKestrovane::SelectPlayList1Click() {
    // The list shows the playlist as it is, and follows its every change.
    ListBox3->ShowItemsOf(S.Playlist);
    ShowCentred(*Panel2, *this);
}

void TKestrovane::ListBox2Click() {
    const std::string path = JoinPath(S.HomeDir, ListBox2->Item(ListBox2->ItemIndex()));
    // The file is read whole before the playlist is replaced, so a file that
    // does not answer in time leaves the playlist and the settings as they
    // were.
    ReadPlaylist(
        *this, *playlistReads_, *ListBox3, *Panel2, "The playlist " + path,
        [path] {
            TStringList entries;
            entries.LoadFromFile(path);
            return entries;
        },
        [this, path](PlaylistReading& reading) {
            if (!reading.error.empty()) {
                // A file that cannot be opened empties the playlist, as a
                // load does that fails.
                if (!reading.movedOn) EditPlaylist(*this).Clear();
                throw Exception(reading.error);
            }
            if (reading.movedOn) return;
            EditPlaylist(*this).Assign(std::move(reading.entries));
            RememberPlaylist(*this, path);
        });
}

void TKestrovane::ListBox3Click() { EditPlaylist(*this).Delete(ListBox3->ItemIndex()); }

void TKestrovane::Button5Click() {
    // The dialog opens with "FileName" in its name box; a cancelled dialog
    // gives that text back, and nothing is added.
    const std::string fileName = Ask().ChooseFile("FileName").value_or("FileName");
    if (fileName == "FileName") return;
    if (!IsKeepableName(fileName)) {
        Ask().ShowNotice(UnkeepableNameRefusal(fileName));
        return;
    }
    EditPlaylist(*this).Add(fileName);
    ListBox3->scrollToBottom();  // the appended entry in view
}

void TKestrovane::Button6Click() {
    const std::string path = HomeFile(S.HomeDir, ListBox2->Item(ListBox2->ItemIndex()));
    // While a playlist is still being read the list shows none of its
    // entries: saving then would write an empty list over a playlist.
    if (playlistReads_->Pending() || PlaylistAwaited()) {
        Ask().ShowNotice("The playlist is still being read, so it was not saved. Save it once its entries are shown.");
        return;
    }
    // Two saves of the same list at once would race for the file.
    if (playlistSaves_->Pending()) {
        Ask().ShowNotice("The playlist " + path + " is still being saved; nothing else was saved.");
        return;
    }
    // What the list shows is what is written.
    SavePlaylist(*playlistSaves_, ListBox3->Items(), path);
}

void TKestrovane::Button4Click() { CloseAndPlay(*this, *Panel2); }

void TKestrovane::Button8Click() { ClosePanel(*this, *Panel2); }

void TKestrovane::ConnectChooserEvents() {
    playlistReads_ = NewFileSystemLane();
    playlistSaves_ = NewFileSystemLane();
    On(SelectPlayList1, &QAction::triggered, &TKestrovane::SelectPlayList1Click);
    On(ListBox2, &TListBox::Click, &TKestrovane::ListBox2Click);
    On(ListBox3, &TListBox::Click, &TKestrovane::ListBox3Click);
    On(Button5, &QPushButton::clicked, &TKestrovane::Button5Click);
    On(Button6, &QPushButton::clicked, &TKestrovane::Button6Click);
    On(Button4, &QPushButton::clicked, &TKestrovane::Button4Click);
    On(Button8, &QPushButton::clicked, &TKestrovane::Button8Click);
}

}  // namespace kestrovane
