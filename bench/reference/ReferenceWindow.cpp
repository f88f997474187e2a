// The bare Qt Quick program: a 320x600 window of ten Text rows, nothing else. What an application
// of Qt Quick costs at the least, for scripts/bench to compare Brellow with.
//
//   bench-reference-window --first-frame   prints "frame" and exits at the first frame shown
//   bench-reference-window --png FILE      renders the window once into FILE and exits
//   bench-reference-window --stay          prints "frame" at the first frame and keeps running

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

const char *const scene = R"(
import QtQuick
Window {
    width: 320; height: 600
    color: "white"
    Column {
        anchors.fill: parent; anchors.margins: 12; spacing: 8
        Repeater {
            model: 10
            Text { text: "Row " + (index + 1) + ": a line of text"; font.pixelSize: 14 }
        }
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    // The screenshot run draws with the software renderer; so does this one's picture.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--png") == 0)
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    }
    QGuiApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const bool stay = arguments.contains(QStringLiteral("--stay"));
    const qsizetype pngAt = arguments.indexOf(QStringLiteral("--png"));
    const QString png = pngAt > 0 && pngAt + 1 < arguments.size() ? arguments.at(pngAt + 1) : QString();

    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(scene, QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    if (!window) {
        std::fprintf(stderr, "bench-reference-window: %s\n", qPrintable(component.errorString()));
        return 2;
    }
    if (!png.isEmpty()) {
        // As the screenshot run: the scene drawn once and written out, the window never shown.
        const QImage image = window->grabWindow();
        return image.save(png) ? 0 : 1;
    }
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [stay] {
        static bool told = false;
        if (told)
            return;
        told = true;
        std::puts("frame");
        std::fflush(stdout);
        if (!stay)
            QCoreApplication::quit();
    }, Qt::QueuedConnection);
    window->show();
    return QGuiApplication::exec();
}
