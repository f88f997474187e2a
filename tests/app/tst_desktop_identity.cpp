// How the desktop names and pictures the application: "Brellow", not the process name; the
// desktop entry's name, so that the desktop matches windows to it; and an icon that draws at
// every size a taskbar or title bar asks for.
#include "desktop/ApplicationIdentity.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QTest>

class DesktopIdentityTest : public QObject
{
    Q_OBJECT

private slots:
    void namesAndIcon()
    {
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("tst_desktop_identity"));
        ApplicationIdentity::apply();
        QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Brellow"));
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("app.brellow.Brellow"));
        QVERIFY(!QGuiApplication::windowIcon().isNull());
    }

    void iconDrawsTheTile_data()
    {
        QTest::addColumn<int>("size");
        for (int size : {16, 24, 32, 48, 256})
            QTest::newRow(qPrintable(QString::number(size))) << size;
    }

    // At every size: the whole square, with the tile's deep colour in its middle.
    void iconDrawsTheTile()
    {
        QFETCH(int, size);
        const QImage image = ApplicationIdentity::icon().pixmap(size, size).toImage();
        QCOMPARE(image.size(), QSize(size, size));
        const QColor middle = image.pixelColor(size / 2, size / 2 - size / 6);
        QVERIFY2(middle.alpha() > 200, qPrintable(QString::number(middle.alpha())));
    }
};

QTEST_MAIN(DesktopIdentityTest)
#include "tst_desktop_identity.moc"
