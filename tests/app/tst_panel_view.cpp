/*
 * Renders the panel's QML and compares it with the view model behind it. A PanelScene turns a
 * Scene into a model, an updater and a view model; its load() hands the view model to the
 * MenuPanel component through a QmlSmoke, and the tests find items by object name or by text.
 * Expected values come mostly from the view model's getters, while the interaction tests send
 * clicks and keys and read what the recorded hooks or the model received. A test edits its Scene
 * before building the PanelScene, and declares the QmlSmoke after it so that the QmlSmoke is
 * destroyed before the view model.
 */
#include "QmlSmoke.h"
#include "SampleModel.h"
#include "panel/MenuPanelView.h"
#include "panel/PanelViewModel.h"
#include "snapshot/SceneTable.h"
#include "update/Updater.h"

#include <QGuiApplication>
#include <QQuickView>
#include <QStyleHints>
#include <QTest>

namespace {

// One panel scene, loaded in a window of its own: the scene's model, an updater carrying its
// postponed update, the view model and the view.
struct PanelScene
{
    // The factory hands Updater a null object; a scene's postponed update is put in with
    // setPending, before the view model that is given the updater is built.
    explicit PanelScene(const Scene &scene)
        : model(sampleModel(scene.model, scene.extensionState))
        , updater([](UpdaterDelegate *, UserDriverDelegate *) { return nullptr; })
    {
        if (scene.pendingUpdate)
            updater.setPending(*scene.pendingUpdate);
        PanelViewModel::Hooks hooks;
        // The hooks record calls instead of acting, and they capture this, so a PanelScene must
        // stay where it was built: a moved one would leave them writing to the old object.
        hooks.openURL = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        hooks.copyText = [this](const QString &text) { copied << text; };
        hooks.showSettings = [this] { ++settings; };
        hooks.quit = [this] { ++quits; };
        panel = std::make_unique<PanelViewModel>(*model, &updater, std::move(hooks));
        panel->commands()->setCheckAlwaysEnabled(true);
        panel->accounts()->setShowAccounts(scene.showAccounts);
    }

    // Passes the view model as a QObject pointer for the panel property of the component. Callers
    // treat a null result as a failed load and check it before touching items.
    QQuickItem *load(QmlSmoke &smoke)
    {
        return smoke.load(QStringLiteral("MenuPanel"), {{QStringLiteral("panel"), QVariant::fromValue<QObject *>(panel.get())}});
    }

    // Declaration order matters: the view model is given the model and the updater, so it comes
    // after both and is destroyed before them.
    std::unique_ptr<AppModel> model;
    Updater updater;
    std::unique_ptr<PanelViewModel> panel;
    QList<QUrl> opened;
    QStringList copied;
    int settings = 0;
    int quits = 0;
};

QStringList panelScenes()
{
    QStringList names;
    for (const QString &name : SceneTable::names()) {
        if (SceneTable::scene(name).window == Scene::Window::panel)
            names << name;
    }
    return names << QStringLiteral("connected");
}

bool shows(const QmlSmoke &smoke, const QString &text)
{
    return smoke.findText(text) != nullptr;
}

// False both when no item has the name and when it exists but is hidden, so a caller need not know
// whether the QML leaves a part out or only makes it invisible.
bool shown(const QmlSmoke &smoke, const QString &objectName)
{
    const QQuickItem *item = smoke.findByObjectName(objectName);
    return item && QmlSmoke::isShown(item);
}

} // namespace

// The panel's view over every panel scene: it loads without a QML warning, is 320 points wide,
// and shows what the view model says it shows, and nothing it says it hides.
class PanelViewTest : public QObject
{
    Q_OBJECT

private slots:
    void everyScene_data()
    {
        QTest::addColumn<QString>("scene");
        for (const QString &name : panelScenes())
            QTest::newRow(qPrintable(name)) << name;
    }

    void everyScene()
    {
        QFETCH(QString, scene);
        PanelScene stage(SceneTable::scene(scene));
        PanelViewModel &panel = *stage.panel;
        QmlSmoke smoke;
        QQuickItem *root = stage.load(smoke);
        QVERIFY2(root, qPrintable(smoke.warnings().join(u'\n')));
        QCOMPARE(smoke.warnings(), QStringList());
        QCOMPARE(root->width(), 320.0);

        QVERIFY(shows(smoke, panel.accounts()->headerTitle()));
        // The header shows either the active Account or the brand: both checks use hasAccount(),
        // once negated, so showing both or neither fails.
        QCOMPARE(shown(smoke, QStringLiteral("activeAccount")), panel.accounts()->hasAccount());
        QCOMPARE(shown(smoke, QStringLiteral("brand")), !panel.accounts()->hasAccount());
        QCOMPARE(shown(smoke, QStringLiteral("signInBlock")), panel.signIn()->signInBlockShown());
        QCOMPARE(shown(smoke, QStringLiteral("signInPrompt")), panel.signIn()->signInPromptShown());
        QCOMPARE(shows(smoke, QStringLiteral("Sign In…")), panel.signIn()->signInPromptShown());
        QCOMPARE(shown(smoke, QStringLiteral("connectRow")), panel.connection()->networkShown());
        // The equality works both ways: the word must be found while the Network shows and must be
        // absent otherwise.
        QCOMPARE(shows(smoke, panel.connection()->stateWord()), panel.connection()->networkShown());
        QCOMPARE(shows(smoke, panel.connection()->stateExplanation()), panel.connection()->networkShown());
        QCOMPARE(shown(smoke, QStringLiteral("stateSpinner")), panel.connection()->networkShown() && panel.connection()->stateSpinning());
        if (!panel.connection()->errorNotice().isEmpty())
            QVERIFY(shows(smoke, panel.connection()->errorNotice()));
        QCOMPARE(shown(smoke, QStringLiteral("extensionNotice")),
                 !panel.connection()->extensionNotice().isEmpty() && panel.connection()->networkShown());
        if (!panel.connection()->extensionButton().isEmpty())
            QVERIFY(shows(smoke, panel.connection()->extensionButton()));
        QCOMPARE(shown(smoke, QStringLiteral("thisComputer")), panel.lists()->thisRowShown());
        // The emptiness test comes first so that an empty address counts as not shown instead of
        // being searched for.
        QCOMPARE(!panel.lists()->thisAddress().isEmpty() && shows(smoke, panel.lists()->thisAddress()), panel.lists()->thisRowShown());
        QCOMPARE(shown(smoke, QStringLiteral("skeleton")), panel.lists()->skeletonShown());
        QCOMPARE(shown(smoke, QStringLiteral("lists")), panel.lists()->listsShown());

        // The Account list: its rows while open, nothing while closed.
        QCOMPARE(shown(smoke, QStringLiteral("addNetwork")), panel.accounts()->showAccounts());
        // Row items are named account: followed by the row's id. With the list closed each of them
        // must be absent or hidden; with it open a hint is looked for only in rows that have one.
        for (const QVariant &row : panel.accounts()->accountRows()) {
            const QVariantMap values = row.toMap();
            QCOMPARE(shown(smoke, QStringLiteral("account:") + values.value(QStringLiteral("id")).toString()),
                     panel.accounts()->showAccounts());
            if (panel.accounts()->showAccounts() && !values.value(QStringLiteral("hint")).toString().isEmpty())
                QVERIFY(shows(smoke, values.value(QStringLiteral("hint")).toString()));
        }
        if (panel.accounts()->showAccounts())
            QVERIFY(shows(smoke, panel.accounts()->signOutActiveTitle()));

        QCOMPARE(shows(smoke, QStringLiteral("Open Console")), panel.commands()->consoleShown());
        QVERIFY(shows(smoke, panel.commands()->updateTitle()));
        QVERIFY(shows(smoke, QStringLiteral("Settings…")));
        QVERIFY(shows(smoke, QStringLiteral("Ctrl+,")));
        QVERIFY(shows(smoke, QStringLiteral("Quit Brellow")));
        QVERIFY(shows(smoke, QStringLiteral("Ctrl+Q")));
        QCOMPARE(smoke.warnings(), QStringList());
    }

    // Clicking this computer's row copies its address and shows "Copied" in the row until the
    // feedback ends (real timers, bounded waits).
    void copyShowsFeedback()
    {
        PanelScene stage(SceneTable::scene(QStringLiteral("connected")));
        QmlSmoke smoke;
        QVERIFY(stage.load(smoke));
        QQuickItem *row = smoke.findByObjectName(QStringLiteral("thisComputer"));
        QVERIFY(row);
        QVERIFY(!shows(smoke, QStringLiteral("Copied")));
        smoke.click(row);
        // Compared without waiting: the copy has to have happened by the time click() returns.
        // Only the feedback text is waited for, and qWaitFor returns as soon as its condition
        // holds, so 2 and 5 seconds are upper limits.
        QCOMPARE(stage.copied, QStringList{stage.panel->lists()->thisAddress()});
        QVERIFY(QTest::qWaitFor([&] { return shows(smoke, QStringLiteral("Copied")); }, 2000));
        QVERIFY(QTest::qWaitFor([&] { return !shows(smoke, QStringLiteral("Copied")); }, 5000));
        QCOMPARE(smoke.warnings(), QStringList());
    }

    // The header opens the Account list and closes it again.
    void headerOpensTheAccountList()
    {
        PanelScene stage(SceneTable::scene(QStringLiteral("connected")));
        QmlSmoke smoke;
        QVERIFY(stage.load(smoke));
        QVERIFY(!shown(smoke, QStringLiteral("addNetwork")));
        smoke.click(smoke.findByObjectName(QStringLiteral("activeAccount")));
        // The view model must have flipped when click() returns, so it is checked directly; the
        // row in the view may come later and gets up to 2 seconds.
        QVERIFY(stage.panel->accounts()->showAccounts());
        QVERIFY(QTest::qWaitFor([&] { return shown(smoke, QStringLiteral("addNetwork")); }, 2000));
        // A second click, not the second half of a double click.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        smoke.click(smoke.findByObjectName(QStringLiteral("activeAccount")));
        QVERIFY(!stage.panel->accounts()->showAccounts());
        QVERIFY(QTest::qWaitFor([&] { return !shown(smoke, QStringLiteral("addNetwork")); }, 2000));
    }

    // The keys of the panel reach the view model: Ctrl+n, Ctrl+, and Ctrl+Q.
    void shortcutsAct()
    {
        PanelScene stage(SceneTable::scene(QStringLiteral("accounts-multi")));
        QmlSmoke smoke;
        QVERIFY(stage.load(smoke));
        // Shortcuts work only in an active window, so without this wait the key presses below
        // could be lost.
        smoke.window()->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(smoke.window()));
        QTest::keyClick(smoke.window(), Qt::Key_Comma, Qt::ControlModifier);
        QTest::keyClick(smoke.window(), Qt::Key_Q, Qt::ControlModifier);
        QCOMPARE(stage.settings, 1);
        QCOMPARE(stage.quits, 1);
        // The switch it starts fails fast without an engine: what counts is the one it began.
        QStringList switches;
        // switching() is empty again once a switch ends, so the check keeps that change out and
        // only the titles of started switches are recorded.
        connect(stage.model.get(), &AppModel::switchingChanged, this, [&] {
            if (stage.model->switching())
                switches << *stage.model->switching();
        });
        // Ctrl+n counts from one: Ctrl+3 means the Account at index 2, so the scene needs at least
        // three Accounts. Ctrl+0 further down matches none and must leave the list at one entry.
        QTest::keyClick(smoke.window(), Qt::Key_3, Qt::ControlModifier);
        QVERIFY(QTest::qWaitFor([&] { return !stage.model->switching(); }, 30000));
        QCOMPARE(switches, QStringList{stage.model->accounts().at(2).title()});
        QTest::keyClick(smoke.window(), Qt::Key_0, Qt::ControlModifier);
        QCOMPARE(switches.size(), 1);
    }

    // A partner's Network is not cut: its lists scroll past 360 points, and only the rows in
    // sight are made. With a console the list is cut and takes its full height.
    void listsScrollOrCut_data()
    {
        QTest::addColumn<bool>("partner");
        QTest::addColumn<int>("devices");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("partner, 60 Devices") << true << 60 << true;
        QTest::newRow("partner, 3 Devices") << true << 3 << false;
        QTest::newRow("console, 60 Devices") << false << 60 << false;
    }

    void listsScrollOrCut()
    {
        QFETCH(bool, partner);
        QFETCH(int, devices);
        QFETCH(bool, scrolls);
        Scene scene = SceneTable::scene(partner ? QStringLiteral("partner") : QStringLiteral("connected"));
        EngineStatus status = *scene.model.engine;
        // A copy, not a reference, because the list is cleared next. Each generated Device takes
        // its other fields from it and gets its own name, DNS name and address: for i = 60 these
        // are device-60, device-60.lk.internal and 100.64.3.60. The number is the last part of an
        // IPv4 address, so a row must not ask for more than 255.
        const EngineStatus::Device first = status.devices.first();
        status.devices.clear();
        for (int i = 1; i <= devices; ++i) {
            EngineStatus::Device device = first;
            device.name = QStringLiteral("device-%1").arg(i);
            device.dnsName = device.name + QStringLiteral(".lk.internal");
            device.address = QStringLiteral("100.64.3.%1").arg(i);
            status.devices << device;
        }
        scene.model.engine = status;
        PanelScene stage(scene);
        QmlSmoke smoke;
        QVERIFY(stage.load(smoke));
        QCOMPARE(smoke.warnings(), QStringList());
        QQuickItem *view = smoke.findByObjectName(QStringLiteral("rowsView"));
        QVERIFY(view);
        const qreal contentHeight = view->property("contentHeight").toReal();
        QCOMPARE(view->property("interactive").toBool(), scrolls);
        QCOMPARE(shown(smoke, QStringLiteral("scrollBar")), scrolls);
        int made = 0;
        for (QQuickItem *item : smoke.items()) {
            // Device rows made by the view (QML types are named after their file).
            if (QByteArray(item->metaObject()->className()).startsWith("DeviceRow_QMLTYPE"))
                ++made;
        }
        if (scrolls) {
            QCOMPARE(view->height(), 360.0);
            QVERIFY(contentHeight > 360);
            // For 60 Devices fewer than 30 rows may exist, which shows that rows out of sight are
            // not created up front.
            QVERIFY2(made < devices / 2, qPrintable(QString::number(made)));
        } else {
            // Nothing scrolls, so the view is as tall as its content and each listed row is made:
            // 3 for the partner with 3 Devices, 5 for the console with 60, where the list is cut
            // after five.
            QCOMPARE(view->height(), contentHeight);
            QCOMPARE(made, partner ? devices : 5);
        }
        // Only the cut list offers the rest: with a console the text reads Show All 60 Devices…,
        // and for a partner it is missing even with 60.
        QCOMPARE(shows(smoke, QStringLiteral("Show All %1 Devices…").arg(devices)), !partner && devices > 5);
    }

    // This computer's name is cut (in the middle) only when it does not fit before the address's
    // slot (at least 84 points wide), and at least 8 points stay free between the two.
    void thisComputerNameCutOnlyWhenItDoesNotFit_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("cut");
        QTest::newRow("fits") << "ada-pc" << false;
        // "This Computer" and the address's slot leave about 65 points.
        QTest::newRow("just too long") << "ada-thinkpad" << true;
        QTest::newRow("too long") << "ada-lovelace-workstation-in-the-study-upstairs" << true;
    }

    void thisComputerNameCutOnlyWhenItDoesNotFit()
    {
        QFETCH(QString, name);
        QFETCH(bool, cut);
        Scene scene = SceneTable::scene(QStringLiteral("connected"));
        // Engine status and self can each be missing, so both are checked before the name is
        // written through them.
        QVERIFY(scene.model.engine && scene.model.engine->self);
        scene.model.engine->self->name = name;
        PanelScene stage(scene);
        QmlSmoke smoke;
        QVERIFY(stage.load(smoke));
        QCOMPARE(smoke.warnings(), QStringList());
        const QQuickItem *shownName = smoke.findByObjectName(QStringLiteral("thisName"));
        const QQuickItem *trailing = smoke.findByObjectName(QStringLiteral("thisTrailing"));
        QVERIFY(shownName && trailing);
        // The text property keeps the whole name even when it is drawn cut; the cut shows only in
        // truncated.
        QCOMPARE(shownName->property("text").toString(), name);
        // On a failure the message gives the measured widths and positions, because the result
        // depends on how wide the font makes the name.
        QVERIFY2(shownName->property("truncated").toBool() == cut,
                 qPrintable(QStringLiteral("name %1 of %2 points in a box of %3, title ends at %4, trailing at %5")
                                .arg(shownName->width())
                                .arg(shownName->implicitWidth())
                                .arg(shownName->parentItem()->width())
                                .arg(shownName->parentItem()->mapToScene(QPointF(0, 0)).x())
                                .arg(trailing->mapToScene(QPointF(0, 0)).x())));
        // Scene coordinates make the two edges comparable even if the items have different
        // parents. The right edge is that of the name's box, not of its last letter: a box ending
        // at 200 needs the trailing item at 208 or further right.
        const qreal nameRight = shownName->mapToScene(QPointF(shownName->width(), 0)).x();
        const qreal trailingLeft = trailing->mapToScene(QPointF(0, 0)).x();
        QVERIFY2(trailingLeft - nameRight >= 8, qPrintable(QStringLiteral("%1 points free").arg(trailingLeft - nameRight)));
    }

    // The view the tray and the screenshot run host: the panel, 320 points wide, transparent
    // around it.
    void menuPanelViewCreates()
    {
        PanelScene stage(SceneTable::scene(QStringLiteral("connected")));
        // Declaration order again: the view is destroyed first, then the engine it runs on, then
        // the view model it reads.
        QQmlEngine engine;
        std::unique_ptr<QQuickView> view(MenuPanelView::create(engine, *stage.panel));
        QVERIFY(view);
        QVERIFY(view->rootObject());
        QCOMPARE(view->width(), MenuPanelView::width);
        QCOMPARE(view->color(), QColor(Qt::transparent));
        QCOMPARE(view->resizeMode(), QQuickView::SizeViewToRootObject);
    }
};

QTEST_MAIN(PanelViewTest)
#include "tst_panel_view.moc"
