// The other side of a real drag and drop under a test's X server: a small
// window that, when the mouse button goes down on it, starts a drag (XDND) of
// the files and addresses named on its command line. Local paths are sent as
// file URLs, anything with a scheme as it is. It prints "pressed" when the
// button goes down on it, and when the drag ends "dropped copy" (taken) or
// "dropped none" (refused).

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWidget>
#include <cstdio>

namespace {

class DragSource : public QWidget {
public:
    explicit DragSource(QList<QUrl> urls) : urls_(std::move(urls)) {
        setWindowTitle("drag source");
        setFixedSize(120, 120);
        QPalette colours = palette();
        colours.setColor(QPalette::Window, Qt::magenta);
        setPalette(colours);
        setAutoFillBackground(true);
    }

protected:
    void mousePressEvent(QMouseEvent*) override {
        std::printf("pressed\n");
        std::fflush(stdout);
        auto* data = new QMimeData;
        data->setUrls(urls_);
        auto* drag = new QDrag(this);
        drag->setMimeData(data);
        const Qt::DropAction done = drag->exec(Qt::CopyAction);
        std::printf("dropped %s\n", done == Qt::CopyAction ? "copy" : done == Qt::IgnoreAction ? "none" : "other");
        std::fflush(stdout);
    }

private:
    QList<QUrl> urls_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QList<QUrl> urls;
    for (int i = 1; i < argc; ++i) {
        const QString argument = QString::fromLocal8Bit(argv[i]);
        urls.append(argument.startsWith('/') ? QUrl::fromLocalFile(argument) : QUrl(argument));
    }
    DragSource source(urls);
    source.show();
    std::printf("ready\n");
    std::fflush(stdout);
    return QApplication::exec();
}
