#include <QCoreApplication>
#include <QTextStream>

#include "BuildSettings.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("brellow"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(BuildSettings::shortVersion));
    QTextStream(stdout) << "brellow " << BuildSettings::shortVersion << "\n";
    return 0;
}
