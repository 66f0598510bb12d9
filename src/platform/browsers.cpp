/*
 * Keeps one folder path for the folder list and another for the file list, each its own copy.
 */
#include "platform/browsers.h"

namespace kestrovane {

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent) {}

std::string TDriveComboBox::Drive() const { return "/"; }

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : TListBox(parent) {}

void TDirectoryListBox::SetDirectory(const std::string& directory) { directory_ = directory; }

void TDirectoryListBox::SetDrive(const std::string&) {}

TFileListBox::TFileListBox(QWidget* parent) : TListBox(parent) {}

// Setting the folder list does not change this copy, so a caller must pass the folder here too.
void TFileListBox::SetDirectory(const std::string& directory) { directory_ = directory; }

std::string TFileListBox::FileName() const { return {}; }

}  // namespace kestrovane
