#include "snapshot/SnapshotRun.h"

#include "app/ProcessFlags.h"
#include "snapshot/SceneClock.h"
#include "snapshot/SceneStage.h"
#include "snapshot/SceneTable.h"
#include "snapshot/SnapshotPicture.h"
#include "snapshot/SnapshotRequest.h"
#include "ui/Appearance.h"
#include "ui/InterfaceFont.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QScreen>

namespace {

// The exit status is the run's only report.
void silent(QtMsgType, const QMessageLogContext &, const QString &) {}

// Offscreen rendering needs no display. A platform already chosen as offscreen stays, with its
// options (a test may describe the screens there).
void useOffscreenPlatform()
{
    if (!qEnvironmentVariable("QT_QPA_PLATFORM").startsWith(QLatin1String("offscreen")))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Nothing of the run may be left in the user's cache.
    qputenv("QML_DISABLE_DISK_CACHE", "1");
}

// The screen with the highest pixel density; the earlier one on a tie.
QScreen *densestScreen()
{
    QScreen *chosen = nullptr;
    for (QScreen *screen : QGuiApplication::screens()) {
        if (!chosen || screen->devicePixelRatio() > chosen->devicePixelRatio())
            chosen = screen;
    }
    return chosen;
}

} // namespace

int runSnapshot(const SnapshotRequest &request, int &argc, char **argv)
{
    qInstallMessageHandler(silent);
    useOffscreenPlatform();
    // The software renderer draws the same pixels on every machine, with or without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication application(argc, argv);
    // The pictures' own font, the same on every machine.
    InterfaceFont::useScreenshotFont();
    SceneClock clock;
    clock.install();

    ProcessFlags::enterScreenshotMode(request.opaque);
    // The picture's appearance is the one asked for, whatever the desktop prefers.
    Appearance *appearance = Appearance::instance();
    appearance->force(request.dark ? Appearance::Forced::dark : Appearance::Forced::light);
    appearance->setOpaqueBackground(ProcessFlags::opaqueBackground());
    appearance->forceReduceMotion(true);
    QScreen *screen = densestScreen();
    if (!screen)
        return 1;

    QImage window;
    {
        SceneStage stage(SceneTable::scene(request.scene), clock);
        window = stage.render(*screen);
    }
    // What the scene graph released with the stage goes now: the run has no event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (window.isNull())
        return 1;
    const QImage picture = SnapshotPicture::compose(window, request.dark);
    return SnapshotPicture::writePng(picture, request.path) ? 0 : 1;
}
