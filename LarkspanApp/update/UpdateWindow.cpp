#include "update/UpdateWindow.h"

#include <QLocale>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace {
const QUrl viewURL(QStringLiteral("qrc:/brellow/update/UpdateWindow.qml"));
}

UpdateWindow::UpdateWindow(QObject *parent)
    : QObject(parent)
{
}

UpdateWindow::~UpdateWindow()
{
    delete m_view;
}

void UpdateWindow::showChecking()
{
    present(Phase::checking, QStringLiteral("Checking for updates\u2026"), QString(), true);
}

void UpdateWindow::showUpdate(const UpdateFeed &feed, const ReleaseNumber &running, bool takeFocus)
{
    m_notes = feed.notes.isEmpty() ? QStringLiteral("No release notes were published for this version.") : feed.notes;
    m_published = feed.published ? QStringLiteral("Published %1").arg(QLocale().toString(*feed.published, QLocale::LongFormat)) : QString();
    present(Phase::offering, QStringLiteral("A new version of Brellow is available!"),
            QStringLiteral("Brellow %1 is now available; you have %2. Install opens its download page in your browser.")
                .arg(feed.release.text, running.text),
            takeFocus);
}

void UpdateWindow::showUpToDate(const ReleaseNumber &running)
{
    present(Phase::upToDate, QStringLiteral("You\u2019re up to date!"),
            QStringLiteral("Brellow %1 is the newest version available.").arg(running.text), true);
}

void UpdateWindow::showFailure(const QString &sentence)
{
    present(Phase::failed, QStringLiteral("The update check failed."), sentence, true);
}

void UpdateWindow::showNotice(const QString &sentence)
{
    m_notice = sentence;
    emit changed();
}

void UpdateWindow::present(Phase phase, QString headline, QString message, bool takeFocus)
{
    m_phase = phase;
    m_headline = std::move(headline);
    m_message = std::move(message);
    m_notice.clear();
    if (phase != Phase::offering) {
        m_notes.clear();
        m_published.clear();
    }
    emit changed();
    if (!ensureView())
        return;
    m_view->show();
    if (takeFocus)
        activate();
}

bool UpdateWindow::ensureView()
{
    if (m_view)
        return true;
    if (!m_engine)
        m_engine = new QQmlEngine(this);
    QQmlComponent component(m_engine, viewURL);
    QObject *root = component.createWithInitialProperties({{QStringLiteral("model"), QVariant::fromValue<QObject *>(this)}});
    m_view = qobject_cast<QQuickWindow *>(root);
    // Titled and closable only, like the application's other windows: no minimising, no
    // maximising.
    if (m_view)
        m_view->setFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    if (!m_view) {
        // A broken installation; the check itself still reports to the delegate.
        qWarning("The update window could not be created: %s", qPrintable(component.errorString()));
        delete root;
        return false;
    }
    return true;
}

void UpdateWindow::close()
{
    if (m_phase == Phase::hidden)
        return;
    m_phase = Phase::hidden;
    m_notice.clear();
    emit changed();
    if (m_view)
        m_view->hide();
}

void UpdateWindow::activate()
{
    if (!isVisible())
        return;
    m_view->raise();
    m_view->requestActivate();
}

bool UpdateWindow::isVisible() const
{
    return m_view && m_view->isVisible();
}

void UpdateWindow::install()
{
    if (m_phase == Phase::offering)
        emit installRequested();
}

void UpdateWindow::remindLater()
{
    if (m_phase == Phase::offering)
        emit remindLaterRequested();
}

void UpdateWindow::skip()
{
    if (m_phase == Phase::offering)
        emit skipRequested();
}

void UpdateWindow::acknowledge()
{
    if (m_phase == Phase::checking || finished())
        emit dismissed();
}

void UpdateWindow::closeRequested()
{
    // Closing an offer answers it as "later", the one choice that keeps every option open.
    if (m_phase == Phase::offering)
        emit remindLaterRequested();
    else if (m_phase != Phase::hidden)
        emit dismissed();
    else if (m_view)
        m_view->hide();
}
