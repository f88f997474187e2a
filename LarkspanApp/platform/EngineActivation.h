#pragma once

#include "platform/ExtensionActivation.h"

#include <QCoroTask>
#include <QPointer>

class EngineLink;

// Activation of the bundled engine: the executable must be there and report its version; an
// engine of another version or protocol that runs is replaced (after the delegate agrees); the engine must
// then answer and hold the privilege it needs, and until it does the request waits for the
// user's approval.
class EngineActivation : public ExtensionActivation
{
public:
    explicit EngineActivation(EngineLink *link);

    void submit(const QString &identifier, ActivationDelegate *delegate, QObject *lifetime) override;

private:
    static QCoro::Task<void> run(QPointer<EngineLink> link, QString identifier, ActivationDelegate *delegate,
                                 QPointer<QObject> lifetime);

    QPointer<EngineLink> m_link;
};
