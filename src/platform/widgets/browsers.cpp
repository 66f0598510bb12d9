#include "platform/widgets/browsers.h"

#include <fcntl.h>
#include <unistd.h>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QStandardItemModel>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/file_descriptor.h"
#include "platform/file_system_calls.h"
#include "platform/paths.h"

namespace kestrovane {

namespace {

// The folder lists move the working directory from the threads that read the
// folders. Moves are numbered in the order the window asks for them; a thread
// moves only while its move is the one asked for last, and one at a time, so
// the working directory ends in the folder asked for last and a folder that
// answers late never takes it back.
std::atomic<unsigned long long> lastMoveAsked{0};
std::timed_mutex moving;

unsigned long long AskToMove() { return ++lastMoveAsked; }

// A move that will not be made after all (its folder did not answer in time).
void WithdrawMove(unsigned long long move) { lastMoveAsked.compare_exchange_strong(move, move + 1); }

// 0 when moved or no longer asked for, else the error.
int MoveIfLatest(int folder, unsigned long long move) {
    std::unique_lock<std::timed_mutex> lock(moving, kFileSystemBound);
    if (!lock.owns_lock()) return ETIMEDOUT;  // another folder's move hangs
    if (move != lastMoveAsked.load()) return 0;
    const FileDescriptor previous(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (::fchdir(folder) != 0) return errno;
    // The move itself may take long enough (the folder's mount stops
    // answering) for the window to give it up meanwhile: back then. Should the
    // way back fail too, the next move asked for takes the folder on.
    if (move != lastMoveAsked.load() && previous.get() >= 0) {
        [[maybe_unused]] const int back = ::fchdir(previous.get());
    }
    return 0;
}

std::string NotAnswering(const std::string& folder) { return DoesNotAnswer("The folder " + folder); }

enum class Entries { Files, Folders };

struct FolderReading {
    bool entered = false;
    std::string directory;  // the folder as the system names it, once entered
    std::string error;      // why it could not be entered or read
    std::vector<std::string> names;
};

// Reads the plain files or the subfolders of folder, sorted by name, and
// moves the working directory there (move 0: it stays). Runs off the window's
// thread: any of these calls may hang on a mount that stops answering.
FolderReading ReadFolder(const std::string& folder, unsigned long long move, Entries entries) {
    FolderReading reading;
    const FileDescriptor fd(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    int error = fd.get() < 0 ? errno : 0;
    if (error == 0 && move != 0) error = MoveIfLatest(fd.get(), move);
    if (error != 0) {
        reading.error = "Cannot open folder " + folder + " (" + std::strerror(error) + ")";
        return reading;
    }
    reading.entered = true;
    char name[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd.get());
    const ssize_t length = ::readlink(link.c_str(), name, sizeof name);
    reading.directory = length > 0 && static_cast<size_t>(length) < sizeof name
                            ? std::string(name, static_cast<size_t>(length))
                            : folder;
    try {
        if (entries == Entries::Files) {
            ForEachPlainFile(reading.directory, [&](std::string_view file) { reading.names.emplace_back(file); });
            SortNames(reading.names);
        } else {
            reading.names = SubfolderNames(reading.directory);
        }
    } catch (const Exception& failure) {
        reading.names.clear();
        reading.error = failure.what();
    }
    return reading;
}

// Which mount point a listing of the volumes is looking at.
struct Checking {
    std::mutex mutex;
    std::string mountPoint;
};

}  // namespace

// ---- drive selector ----

TDriveComboBox::TDriveComboBox(QWidget* parent) : QComboBox(parent), reads_(new FileSystemCalls(this)) {
    setEditable(false);
    // activated: the user's picks only, by mouse or keyboard.
    connect(this, &QComboBox::activated, this, [this] { Picked(); });
    reads_->SetFailureHandler([this](const std::string& message) {
        Fill(volumes_, Drive());  // the volumes read before, without the notice
        emit Failed(FromNativePath(message));
    });
    // The volumes are read when the list is first needed: a mount that does
    // not answer never holds up the start.
    Fill({"/"}, "/");
}

bool TDriveComboBox::Reading() const { return reads_->Pending(); }

std::string TDriveComboBox::Drive() const {
    const int index = currentIndex();
    return index >= 0 && index < static_cast<int>(volumes_.size()) ? volumes_[static_cast<size_t>(index)]
                                                                   : std::string();
}

void TDriveComboBox::SelectVolumeOf(const std::string& path) { Read(VolumeOf(path, ListedVolumes())); }

void TDriveComboBox::Refresh() { Read(Drive()); }

void TDriveComboBox::Read(const std::string& selected) {
    auto checking = std::make_shared<Checking>();
    const bool answered = reads_->Start(
        [checking] {
            return MountedVolumes([&checking](const std::string& mountPoint) {
                const std::lock_guard<std::mutex> lock(checking->mutex);
                checking->mountPoint = mountPoint;
            });
        },
        [this, selected](std::vector<std::string>& volumes) { Fill(volumes, selected); },
        [checking] {
            const std::lock_guard<std::mutex> lock(checking->mutex);
            throw Exception("The list of drives cannot be read: " + NotAnswering(checking->mountPoint));
        });
    if (answered) return;
    // The volumes read before, and a greyed line saying that more may come.
    Fill(volumes_, selected);
    const QSignalBlocker quiet(this);
    addItem(kReadingNotice);
    if (auto* items = qobject_cast<QStandardItemModel*>(model())) items->item(count() - 1)->setEnabled(false);
}

void TDriveComboBox::showPopup() {
    Refresh();
    QComboBox::showPopup();
}

void TDriveComboBox::Fill(const std::vector<std::string>& volumes, const std::string& selected) {
    const QSignalBlocker quiet(this);
    volumes_ = volumes;  // (a copy: volumes may be volumes_ itself)
    if (!selected.empty() && std::find(volumes_.begin(), volumes_.end(), selected) == volumes_.end()) {
        volumes_.push_back(selected);  // still shown while it is the one in use
    }
    clear();
    for (const std::string& volume : volumes_) addItem(FromNativePath(volume));
    const auto found = std::find(volumes_.begin(), volumes_.end(), selected);
    setCurrentIndex(found == volumes_.end() ? 0 : static_cast<int>(found - volumes_.begin()));
    shown_ = Drive();
}

void TDriveComboBox::Picked() {
    if (Drive() == shown_) return;
    shown_ = Drive();
    emit Change();
}

// ---- folder list ----

TDirectoryListBox::TDirectoryListBox(QWidget* parent) : TListBox(parent), reads_(new FileSystemCalls(this)) {
    reads_->SetFailureHandler([this](const std::string& message) {
        ReadAgain();
        emit Failed(FromNativePath(message));
    });
}

bool TDirectoryListBox::Reading() const { return reads_->Pending(); }

void TDirectoryListBox::SetDirectory(const std::string& directory) { Go({directory}); }

void TDirectoryListBox::SetDrive(const std::string& drive) {
    // The folder last shown there; when it is gone or closed to us, the root.
    const auto last = lastShown_.find(drive);
    if (last != lastShown_.end()) {
        Go({last->second, drive});
    } else {
        Go({drive});
    }
}

void TDirectoryListBox::Go(std::vector<std::string> candidates) {
    const unsigned long long move = AskToMove();
    move_ = move;
    const std::string asked = candidates.front();
    const bool answered = reads_->Start(
        [candidates, move] {
            FolderReading reading;
            for (const std::string& folder : candidates) {
                reading = ReadFolder(folder, move, Entries::Folders);
                if (reading.entered) break;
            }
            return reading;
        },
        [this](FolderReading& reading) {
            SetNotice({});
            if (!reading.entered) throw Exception(reading.error);
            directory_ = reading.directory;
            ShowFolder(reading.names);
            lastShown_[VolumeOf(directory_, volumes_())] = directory_;
            emit Change();
        },
        [asked, move] {
            WithdrawMove(move);
            throw Exception(NotAnswering(asked));
        });
    if (answered) return;
    Clear();
    paths_.clear();
    SetNotice(kReadingNotice);
}

void TDirectoryListBox::ReadAgain() {
    if (reads_->Pending()) WithdrawMove(move_);
    const bool answered = reads_->Start([directory = directory_] { return ReadFolder(directory, 0, Entries::Folders); },
                                        [this](FolderReading& reading) {
                                            SetNotice({});
                                            ShowFolder(reading.names);
                                        },
                                        [this] {
                                            // The folder itself does not answer now: its place, no subfolders.
                                            SetNotice({});
                                            ShowFolder({});
                                        });
    if (answered) return;
    Clear();
    paths_.clear();
    SetNotice(kReadingNotice);
}

void TDirectoryListBox::ShowFolder(const std::vector<std::string>& subfolders) {
    // The folders above, each one step further in, the folder itself, then
    // its subfolders.
    TStringList rows;
    paths_.assign(1, "/");
    rows.Add("/");
    std::string indent = "    ";
    for (size_t start = 1; start < directory_.size();) {
        size_t slash = directory_.find('/', start);
        if (slash == std::string::npos) slash = directory_.size();
        if (slash > start) {
            paths_.push_back(directory_.substr(0, slash));
            rows.Add(indent + directory_.substr(start, slash - start));
            indent += "    ";
        }
        start = slash + 1;
    }
    const int currentRow = static_cast<int>(paths_.size()) - 1;
    const std::string prefix = directory_ == "/" ? std::string() : directory_;
    for (const std::string& name : subfolders) {
        rows.Add(indent + name);
        paths_.push_back(JoinPath(prefix, name));
    }
    SetItems(rows);
    SetItemIndex(currentRow);
}

void TDirectoryListBox::Open(int row) {
    if (row < 0 || row >= static_cast<int>(paths_.size())) return;
    const std::string target = paths_[static_cast<size_t>(row)];
    try {
        SetDirectory(target);
    } catch (const Exception& error) {
        ReadAgain();
        emit Failed(FromNativePath(error.what()));
    }
}

void TDirectoryListBox::mouseDoubleClickEvent(QMouseEvent* event) {
    TListBox::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) Open(indexAt(event->position().toPoint()).row());
}

void TDirectoryListBox::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        Open(ItemIndex());
        event->accept();
        return;
    }
    TListBox::keyPressEvent(event);
}

// ---- file list ----

TFileListBox::TFileListBox(QWidget* parent) : TListBox(parent), reads_(new FileSystemCalls(this)) {
    reads_->SetFailureHandler([this](const std::string& message) { emit Failed(FromNativePath(message)); });
}

bool TFileListBox::Reading() const { return reads_->Pending(); }

void TFileListBox::SetDirectory(const std::string& directory) {
    const unsigned long long move = AskToMove();
    move_ = move;
    const bool answered = reads_->Start([directory, move] { return ReadFolder(directory, move, Entries::Files); },
                                        [this](FolderReading& reading) {
                                            if (!reading.entered) {
                                                if (!Notice().isEmpty()) SetItems(kept_);  // as it was
                                                SetNotice({});
                                                throw Exception(reading.error);
                                            }
                                            SetNotice({});
                                            kept_.Clear();
                                            // The rows never stand for another folder than the one named.
                                            Clear();
                                            directory_ = reading.directory;
                                            if (!reading.error.empty()) throw Exception(reading.error);
                                            TStringList rows;
                                            for (const std::string& name : reading.names) rows.Add(name);
                                            SetItems(rows);
                                        },
                                        [this, directory, move] {
                                            WithdrawMove(move);
                                            SetItems(kept_);
                                            SetNotice({});
                                            throw Exception(NotAnswering(directory));
                                        });
    if (answered) return;
    if (Notice().isEmpty()) kept_ = Items();
    Clear();
    SetNotice(kReadingNotice);
}

std::string TFileListBox::FileName() const {
    const int row = ItemIndex();
    if (row < 0) return {};
    if (!directory_.empty() && directory_.back() == '/') return directory_ + Item(row);
    return JoinPath(directory_, Item(row));
}

}  // namespace kestrovane
