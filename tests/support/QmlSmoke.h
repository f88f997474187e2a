#pragma once

// Loads view components of the Brellow.Ui module offscreen and reads what they show: a QML
// warning of any kind (binding errors, type errors, failed loads) is recorded, so that a smoke
// test can fail on it; items are found by objectName, accessible name or shown text.
//
// Header-only: it needs the application core (registerUiModule), which only tests/app link.

#include "ui/UiModule.h"

#include <QImage>
#include <QMetaObject>
#include <QMutex>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlError>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <functional>
#include <memory>

class QmlSmoke
{
public:
    QmlSmoke()
    {
        // Software rendering draws the same on every machine and needs no GPU.
        static const bool software = [] {
            QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
            return true;
        }();
        Q_UNUSED(software);
        registerUiModule(m_engine);
        m_engine.setOutputWarningsToStandardError(true);
        QObject::connect(&m_engine, &QQmlEngine::warnings, &m_engine, [this](const QList<QQmlError> &errors) {
            for (const QQmlError &error : errors)
                m_warnings << error.toString();
        });
        active() = this;
        m_previousHandler = qInstallMessageHandler(&QmlSmoke::onMessage);
    }

    ~QmlSmoke()
    {
        qInstallMessageHandler(m_previousHandler);
        active() = nullptr;
        m_root.reset();
        m_window.reset();
    }

    QmlSmoke(const QmlSmoke &) = delete;
    QmlSmoke &operator=(const QmlSmoke &) = delete;

    QQmlEngine &engine() { return m_engine; }

    // Creates `component` of Brellow.Ui with the given properties, in a window `width` wide
    // (0: the component's implicit width). Null when it does not load (see warnings()).
    QQuickItem *load(const QString &component, const QVariantMap &properties = {}, qreal width = 0)
    {
        return loadQml("import QtQuick\nimport Brellow.Ui\n" + component.toUtf8() + " {}\n", properties, width);
    }

    // Creates an item from QML text (for a component placed in a context, e.g. disabled).
    QQuickItem *loadQml(const QByteArray &qml, const QVariantMap &properties = {}, qreal width = 0)
    {
        QQmlComponent component(&m_engine);
        component.setData(qml, QUrl(QStringLiteral("file:///smoke/Smoke.qml")));
        if (component.isError()) {
            for (const QQmlError &error : component.errors())
                m_warnings << error.toString();
            return nullptr;
        }
        m_root.reset();
        m_window = std::make_unique<QQuickWindow>();
        QObject *object = component.createWithInitialProperties(properties);
        if (!object) {
            for (const QQmlError &error : component.errors())
                m_warnings << error.toString();
            return nullptr;
        }
        m_root.reset(object);
        auto *item = qobject_cast<QQuickItem *>(object);
        if (!item) {
            m_warnings << QStringLiteral("the component is not an item");
            return nullptr;
        }
        item->setParentItem(m_window->contentItem());
        if (width > 0)
            item->setWidth(width);
        m_window->resize(qMax(1, int(std::ceil(item->width()))), qMax(1, int(std::ceil(item->height()))));
        m_window->show();
        QCoreApplication::processEvents();
        return item;
    }

    QQuickWindow *window() const { return m_window.get(); }
    QQuickItem *root() const { return qobject_cast<QQuickItem *>(m_root.get()); }

    // Every QML warning seen since construction.
    QStringList warnings() const { return m_warnings; }

    // The window drawn as it shows now, at `devicePixelRatio` 1.
    QImage grab()
    {
        if (!m_window)
            return {};
        if (QQuickItem *item = root())
            m_window->resize(qMax(1, int(std::ceil(item->width()))), qMax(1, int(std::ceil(item->height()))));
        return m_window->grabWindow();
    }

    // Takes the pointer out of the window (no item is hovered).
    void leave()
    {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(m_window.get(), &leave);
        QCoreApplication::processEvents();
    }

    // Every item under the root, depth first, the root included.
    QList<QQuickItem *> items() const
    {
        QList<QQuickItem *> all;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            all << item;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        if (QQuickItem *item = root())
            walk(item);
        return all;
    }

    QQuickItem *findByObjectName(const QString &name) const
    {
        for (QQuickItem *item : items()) {
            if (item->objectName() == name)
                return item;
        }
        return nullptr;
    }

    // The name given by `Accessible.name`, empty when none.
    static QString accessibleName(const QObject *item)
    {
        const QObject *attached = accessibleAttached(item);
        return attached ? attached->property("name").toString() : QString();
    }

    static QVariant accessibleProperty(const QObject *item, const char *property)
    {
        const QObject *attached = accessibleAttached(item);
        return attached ? attached->property(property) : QVariant();
    }

    QQuickItem *findByAccessibleName(const QString &name) const
    {
        for (QQuickItem *item : items()) {
            if (accessibleName(item) == name)
                return item;
        }
        return nullptr;
    }

    // A visible text item (Text, Label, a button's contentItem …) showing exactly `text`.
    QQuickItem *findText(const QString &text) const
    {
        for (QQuickItem *item : items()) {
            if (item->metaObject()->indexOfProperty("text") < 0 || !isShown(item))
                continue;
            if (isTextItem(item) && item->property("text").toString() == text)
                return item;
        }
        return nullptr;
    }

    // Shown: visible with every ancestor, and not fully transparent.
    static bool isShown(const QQuickItem *item)
    {
        for (const QQuickItem *at = item; at; at = at->parentItem()) {
            if (!at->isVisible() || at->opacity() <= 0.0)
                return false;
        }
        return true;
    }

    // Moves the pointer over the item, as the user would (hover).
    void hover(QQuickItem *item)
    {
        const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        // Two moves: a move to where the pointer already is would be dropped.
        QTest::mouseMove(m_window.get(), centre - QPoint(1, 1));
        QTest::mouseMove(m_window.get(), centre);
        QCoreApplication::processEvents();
    }

    void click(QQuickItem *item)
    {
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
        QCoreApplication::processEvents();
    }

    // A Text, TextEdit or TextInput, or a component built on one.
    static bool isTextItem(const QObject *item)
    {
        for (const QMetaObject *meta = item->metaObject(); meta; meta = meta->superClass()) {
            const QByteArray name(meta->className());
            if (name == "QQuickText" || name == "QQuickTextEdit" || name == "QQuickTextInput")
                return true;
        }
        return false;
    }

private:
    static const QObject *accessibleAttached(const QObject *item)
    {
        if (!item)
            return nullptr;
        for (const QObject *child : item->children()) {
            if (qstrcmp(child->metaObject()->className(), "QQuickAccessibleAttached") == 0)
                return child;
        }
        return nullptr;
    }

    static QmlSmoke *&active()
    {
        static QmlSmoke *current = nullptr;
        return current;
    }

    static void onMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
    {
        QmlSmoke *smoke = active();
        const QByteArray category(context.category ? context.category : "");
        if (smoke && type >= QtWarningMsg
            && (category.startsWith("qt.qml") || category.startsWith("qml") || category.startsWith("js")
                || category.startsWith("qt.quick") || message.contains(QLatin1String(".qml:")))) {
            smoke->m_warnings << message;
        }
        if (smoke && smoke->m_previousHandler)
            smoke->m_previousHandler(type, context, message);
    }

    QQmlEngine m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QObject> m_root;
    QStringList m_warnings;
    QtMessageHandler m_previousHandler = nullptr;
};

// Fails the test when the smoke run saw a QML warning.
#define QML_SMOKE_NO_WARNINGS(smoke) QVERIFY2((smoke).warnings().isEmpty(), qPrintable((smoke).warnings().join('\n')))
