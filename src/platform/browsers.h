#pragma once
// The builder panel's browsers: a drive selector, a folder list and a file
// list. They are linked only through the form's change handlers.

#include <QComboBox>
#include <string>

#include "platform/list_box.h"

namespace kestrovane {

// Lists the mounted volumes; Drive() is the selected volume's mount point.
class TDriveComboBox : public QComboBox {
    Q_OBJECT

public:
    explicit TDriveComboBox(QWidget* parent = nullptr);
    std::string Drive() const;

signals:
    // OnChange: the user picked a volume.
    void Change();
};

// Shows its folder with the folders above it and the subfolders in it; a
// double click or Enter opens a folder, which becomes the process's working
// directory.
class TDirectoryListBox : public TListBox {
    Q_OBJECT

public:
    explicit TDirectoryListBox(QWidget* parent = nullptr);
    std::string Directory() const { return directory_; }
    void SetDirectory(const std::string& directory);
    // Moves to the folder last shown on that volume (its root at first).
    void SetDrive(const std::string& drive);

signals:
    // OnChange: the folder changed.
    void Change();

private:
    std::string directory_;
};

// The plain visible files of its folder, sorted by name.
class TFileListBox : public TListBox {
    Q_OBJECT

public:
    explicit TFileListBox(QWidget* parent = nullptr);
    std::string Directory() const { return directory_; }
    // Re-reads the list; the folder becomes the process's working directory.
    void SetDirectory(const std::string& directory);
    // Full path of the selected file; empty when none is selected.
    std::string FileName() const;

private:
    std::string directory_;
};

}  // namespace kestrovane
