#pragma once

// The real model over real parts for one test: panel-sim over HTTP, engine-sim over its socket,
// the desktop keyring under a service of the test's own, settings in a throw-away folder. Only
// the sign-in window is a stand-in (it records what the model asked of it), and the browser:
// pages the model opens are recorded instead.

#include "EngineSim.h"
#include "KeyringTools.h"
#include "PanelSim.h"
#include "defaults/Defaults.h"
#include "engine/StatusDecoder.h"
#include "model/AppModel.h"
#include "model/SignInWindowControl.h"
#include "panel/NetworkTransport.h"
#include "platform/EngineSettings.h"
#include "platform/LinuxTunnelPlatform.h"
#include "secrets/KeychainItems.h"
#include "tunnel/TunnelController.h"

#include "BuildSettings.h"

#include <QTemporaryDir>
#include <QTest>

// A store that counts the writes that reach the keyring.
class CountingItems final : public SecretItems
{
public:
    explicit CountingItems(std::shared_ptr<SecretItems> inner)
        : m_inner(std::move(inner))
    {
    }
    QStringList accounts() const override { return m_inner->accounts(); }
    std::optional<QByteArray> read(const QString &key) const override { return m_inner->read(key); }
    void write(const QString &key, const QByteArray &bytes) override
    {
        ++writes;
        m_inner->write(key, bytes);
    }
    void remove(const QString &key) override { m_inner->remove(key); }
    int writes = 0;

private:
    std::shared_ptr<SecretItems> m_inner;
};

class RecordingWindow final : public SignInWindowControl
{
public:
    void showWithoutActivating() override { calls << QStringLiteral("show"); }
    void showActivating() override { calls << QStringLiteral("showActivating"); }
    void hide() override { calls << QStringLiteral("hide"); }
    QStringList calls;
};

class ModelRig
{
public:
    // Starts panel-sim (sign-ins poll every second) and prepares engine-sim; call makeModel()
    // for the model (again, to model a restart of the application).
    ModelRig()
        : keyring(std::make_shared<KeychainItems>(KeyringTools::uniqueService(QStringLiteral("model"))))
        , items(std::make_shared<CountingItems>(keyring))
    {
        ok = panel.start() && panel.configure(1, 600) && engine.isValid() && settingsDir.isValid();
        if (!ok)
            return;
        qputenv("BRELLOW_PANEL_URL", panel.baseURL().toString().toUtf8());
        qputenv("BRELLOW_EXTRA_PANELS", panel.baseURL().toString().toUtf8());
        engine.exportEnvironment();
        defaults = std::make_shared<Defaults>(settingsDir.filePath(QStringLiteral("defaults.json")));
    }

    ~ModelRig()
    {
        model.reset();
        // The model's engine requests ended with it, and the tasks that waited on them (or on a
        // status being decoded) are to be resumed from the event loop: let them finish, or a test
        // ending here leaves them waiting.
        StatusDecoder::waitForIdle(std::chrono::seconds(10));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        // An operation on the tunnel that was waiting for a stop polls every 0.25 s: it wakes,
        // finds the model gone and ends.
        QTest::qWait(400);
        engine.stopAll();
        KeyringTools::clear(*keyring);
    }

    AppModel &makeModel(double stopTimeout = 15)
    {
        model.reset();
        EngineSettings settings{QString::fromLatin1(BuildSettings::engineIdentifier), EngineSim::executable(), engine.socketPath()};
        settings.startTimeout = engineStartTimeout;
        settings.messageTimeout = engineMessageTimeout;
        auto platform = std::make_unique<LinuxTunnelPlatform>(settings, settingsDir.filePath(QStringLiteral("tunnels.json")));
        AppModel::Environment environment;
        environment.items = storeOverride ? storeOverride : std::shared_ptr<SecretItems>(items);
        environment.defaults = defaults;
        environment.transport = std::make_shared<NetworkTransport>();
        environment.tunnel = std::make_unique<TunnelController>(std::move(platform));
        environment.signInWindow = &window;
        environment.openURL = [this](const QUrl &url) {
            opened << url;
            return true;
        };
        environment.hostName = QStringLiteral("Ada's Laptop");
        environment.stopTimeout = stopTimeout;
        environment.approvalTimeout = approvalTimeout;
        environment.pollInterval = std::chrono::milliseconds(200);
        model = std::make_unique<AppModel>(std::move(environment));
        return *model;
    }

    // Signs in through the model and panel-sim's approval; false when it did not end connected.
    bool signIn(std::optional<QString> client = std::nullopt)
    {
        const int before = model->accounts().size();
        model->startSignIn(client);
        if (!QTest::qWaitFor([&] { return model->signIn().is(SignIn::Case::showingCode); }, 10000))
            return false;
        if (!panel.approve(model->signIn().start()->userCode))
            return false;
        if (!QTest::qWaitFor(
                [&] { return model->signIn().is(SignIn::Case::idle) && model->accounts().size() == before + 1 && model->isConnected(); },
                20000))
            return false;
        // The status the model asks once the tunnel is up, stored into the new Account before
        // the test goes on (not there when the test's engine garbles it).
        (void)QTest::qWaitFor([&] { return model->engine().has_value(); }, 5000);
        return true;
    }

    // The options of every start engine-sim received, oldest first.
    QList<QJsonObject> starts() const
    {
        QList<QJsonObject> list;
        for (const QJsonValue &value : engine.received().value(QStringLiteral("starts")).toArray())
            list << value.toObject();
        return list;
    }

    QStringList messageCommands() const
    {
        QStringList commands;
        for (const QJsonValue &value : engine.received().value(QStringLiteral("messages")).toArray())
            commands << value.toObject().value(QStringLiteral("cmd")).toString();
        return commands;
    }

    bool ok = false;
    PanelSim panel;
    EngineSim engine;
    QTemporaryDir settingsDir;
    std::shared_ptr<KeychainItems> keyring;
    std::shared_ptr<CountingItems> items;
    // When set, the model stores its Accounts here instead of the keyring.
    std::shared_ptr<SecretItems> storeOverride;
    // Seconds a start of the next model waits for the engine's privilege.
    double approvalTimeout = 60;
    // The next model's bounds on the engine's answers to a start and to a provider message.
    std::chrono::milliseconds engineStartTimeout = EngineSettings().startTimeout;
    std::chrono::milliseconds engineMessageTimeout = EngineSettings().messageTimeout;
    std::shared_ptr<Defaults> defaults;
    RecordingWindow window;
    QList<QUrl> opened;
    std::unique_ptr<AppModel> model;
};
