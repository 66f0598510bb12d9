#pragma once
// The builder panel's browsers: a drive selector, a folder list and a file
// list. They are linked only through the form's change handlers. The folder
// reading below them is platform/folders.h.

#include <QComboBox>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/folders.h"
#include "platform/widgets/list_box.h"

namespace kestrovane {

class FileSystemCalls;

// Lists the mounted volumes; Drive() is the selected volume's mount point.
// The list is read again each time it drops down, so a volume mounted since
// shows up. It is read off the window's thread: while a mount keeps it
// waiting, the volumes read before show with a greyed "Reading ..." item.
class TDriveComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TDriveComboBox(QWidget* parent = nullptr);
    // The selected volume's mount point; empty when there is none.
    std::string Drive() const;
    // Selects the volume that holds path, without raising Change.
    void SelectVolumeOf(const std::string& path);
    // Reads the mounted volumes again, keeping the selection where it can.
    void Refresh();
    // The volumes are still being read.
    bool Reading() const;

    void showPopup() override;

signals:
    // OnChange: the user picked another volume.
    void Change();
    // The volumes could not be read in time (the message names the mount).
    void Failed(const QString& message);

private:
    void Read(const std::string& selected);
    void Fill(const std::vector<std::string>& volumes, const std::string& selected);
    void Picked();

    FileSystemCalls* reads_;
    std::vector<std::string> volumes_;
    std::string shown_;  // the volume last selected; a pick of it again is no change
};

// Shows its folder with the folders above it and the subfolders in it; a
// double click or Enter opens a folder, which becomes the process's working
// directory. Folders are read off the window's thread; one that keeps the
// list waiting shows a greyed "Reading ..." row until it answers.
class TDirectoryListBox : public TListBox {
    Q_OBJECT

public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);
    // The full path of the folder shown, as the system reports it.
    std::string Directory() const { return directory_; }
    // Makes directory the working directory and shows it, then raises
    // Change. A folder that cannot be entered raises Exception and changes
    // nothing. When the folder does not answer within the grace, the list
    // says it is reading and this returns; the answer then completes it, or
    // the failure (also after the bound) is reported through Failed.
    void SetDirectory(const std::string& directory);
    // Moves to the folder last shown on that volume (its root at first, or
    // when that folder is gone).
    void SetDrive(const std::string& drive);
    // A folder is still being read.
    bool Reading() const;
    // The full path of each row, in row order.
    const std::vector<std::string>& RowPaths() const { return paths_; }
    // Where the list learns which volume a folder is on (the mounted volumes
    // unless a test says otherwise).
    void SetVolumeSource(std::function<std::vector<std::string>()> source) { volumes_ = std::move(source); }

signals:
    // OnChange: the folder changed.
    void Change();
    // A folder the user opened could not be entered (or did not answer in
    // time); the list stays where it was (read again).
    void Failed(const QString& message);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Go(std::vector<std::string> candidates);
    void Open(int row);
    void ReadAgain();
    void ShowFolder(const std::vector<std::string>& subfolders);

    FileSystemCalls* reads_;
    unsigned long long move_ = 0;  // the move of the working directory asked for last
    std::string directory_;
    std::vector<std::string> paths_;
    std::map<std::string, std::string> lastShown_;  // volume -> folder
    std::function<std::vector<std::string>()> volumes_ = ListedVolumes;
};

// The plain visible files of its folder, sorted by name, read off the
// window's thread (a greyed "Reading ..." row while a folder keeps it waiting).
class TFileListBox : public TListBox {
    Q_OBJECT

public:
    explicit TFileListBox(QWidget* parent = nullptr);
    std::string Directory() const { return directory_; }
    // Makes directory the working directory and reads its files. A folder
    // that cannot be entered raises Exception and changes nothing; one that
    // cannot be read leaves the list empty and raises Exception. An answer
    // that takes longer than the grace completes later; its failure (also
    // after the bound) is reported through Failed.
    void SetDirectory(const std::string& directory);
    // Full path of the selected file (no separator doubled after "/"); empty
    // when none is selected.
    std::string FileName() const;
    // A folder is still being read.
    bool Reading() const;

signals:
    void Failed(const QString& message);

private:
    FileSystemCalls* reads_;
    unsigned long long move_ = 0;
    TStringList kept_;  // the rows shown before a read that keeps the list waiting
    std::string directory_;
};

}  // namespace kestrovane
