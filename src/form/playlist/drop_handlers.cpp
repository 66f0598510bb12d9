// Files dropped on the program. Onto the builder's playlist column they are
// added as clicks on files add them (a folder brings its files, as "Add All"
// takes them); onto the black window, with no panel open, they open the
// builder with them already added. A drag that carries anything but local
// files is refused: the pointer shows that it cannot drop. What the files
// are is seen only once they are dropped (off the window's thread): a drop
// with anything but files and folders is then refused whole, with a message.

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include "app/kestrovane.h"
#include "platform/dropped_files.h"
#include "platform/exceptions.h"
#include "platform/file_system_calls.h"
#include "platform/paths.h"
#include "platform/widgets/browsers.h"
#include "platform/widgets/handler_guard.h"
#include "platform/widgets/list_box.h"
#include "playlist/panels.h"

namespace kestrovane {

namespace {

// Watches the two drop targets, the builder's list and the form, and hands
// what is dropped to the form's handlers.
class DropTargets : public QObject {
public:
    explicit DropTargets(TKestrovane& form) : QObject(&form), form_(form) {
        form_.setAcceptDrops(true);
        form_.ListBox1->setAcceptDrops(true);
        form_.ListBox1->viewport()->setAcceptDrops(true);
        form_.installEventFilter(this);
        form_.ListBox1->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop) return false;
        const bool onList = watched == form_.ListBox1->viewport();
        auto* drop = static_cast<QDropEvent*>(event);
        // The files are read from the drag when it enters. A busy program
        // that drags them may not hand them over again in time for the drop
        // itself: the drop then takes what the drag carried on entering,
        // looked at afresh.
        const QList<QUrl> urls = drop->mimeData()->urls();
        if (type == QEvent::DragEnter) carried_.setUrls(urls);
        const QMimeData& data = urls.isEmpty() ? carried_ : *drop->mimeData();
        std::optional<std::vector<std::string>> paths;
        if (onList || FormTakesDrops()) paths = DroppedPaths(data);
        if (!paths) {
            drop->ignore();
            return true;
        }
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) {
            // Taken once the drop is answered, so that the dragging program
            // is not held while folders are read or an error is shown.
            QTimer::singleShot(0, this, [this, onList, paths = std::move(*paths)] {
                RunGuarded(form_.Ask(), [this, onList, &paths] {
                    if (onList) {
                        form_.ListBox1DragDrop(paths);
                    } else {
                        form_.FormDragDrop(paths);
                    }
                });
                emit form_.Handled();
            });
        }
        return true;
    }

private:
    // The black window takes files when its menu would open (the splash has
    // ended, the current list is not displayed) and no panel is open.
    bool FormTakesDrops() const {
        return form_.State().MenuEnabled && form_.ListBox4->isHidden() && !form_.Panel1->isVisible() &&
               !form_.Panel2->isVisible() && !form_.Panel3->isVisible();
    }

    TKestrovane& form_;
    QMimeData carried_;
};

}  // namespace

namespace {

// Names what was dropped in the bound's message.
std::string DroppedSource(const std::vector<std::string>& paths) {
    return "What was dropped (" + paths.front() + (paths.size() > 1 ? " and more" : "") + ")";
}

}  // namespace

void TKestrovane::ListBox1DragDrop(const std::vector<std::string>& paths) {
    // Every path is looked at and every folder read before the playlist
    // changes, so one that cannot be read, or does not answer in time,
    // leaves the playlist as it was.
    ReadPlaylist(
        *this, *folderReads_, *ListBox1, *Panel1, DroppedSource(paths), [paths] { return DroppedEntries(paths); },
        [this](PlaylistReading& read) {
            if (!read.error.empty()) throw Exception(read.error);
            if (read.movedOn) return;
            ShownListEditor playlist = EditPlaylist(*this);
            for (int i = 0; i < read.entries.Count(); ++i) playlist.Add(read.entries.Strings(i));
            ListBox1->scrollToBottom();  // the appended entries in view
        });
}

void TKestrovane::FormDragDrop(const std::vector<std::string>& paths) {
    // Read first: the builder opens, with a new playlist, only once there is
    // something to put in it, so a drop that fails changes nothing.
    const unsigned long long edits = S.PlaylistEdits;
    folderReads_->Start(
        [paths] { return DroppedEntries(paths); },
        [this, edits](TStringList& entries) {
            // A user who has changed the playlist or opened a
            // panel meanwhile has moved on.
            if (edits != S.PlaylistEdits || Panel1->isVisible() || Panel2->isVisible() || Panel3->isVisible()) {
                return;
            }
            NewPlayList1Click();
            EditPlaylist(*this).Assign(std::move(entries));
            ListBox1->scrollToBottom();
            // A late answer comes from the event loop, outside any handler.
            emit Handled();
        },
        [paths] { throw Exception(DoesNotAnswer(DroppedSource(paths))); });
}

void InstallDropTargets(TKestrovane& form) { new DropTargets(form); }

}  // namespace kestrovane
