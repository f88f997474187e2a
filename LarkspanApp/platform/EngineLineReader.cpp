#include "platform/EngineLineReader.h"

#include "platform/JsonInteger.h"

#include <QJsonDocument>

EngineLineReader::Step EngineLineReader::next(QByteArray *line)
{
    const qsizetype newline = m_buffer.indexOf('\n');
    if (newline < 0)
        return m_buffer.size() > m_maxLineSize ? Step::tooLong : Step::needMore;
    if (newline > m_maxLineSize)
        return Step::tooLong;
    *line = m_buffer.left(newline);
    m_buffer.remove(0, newline + 1);
    return Step::line;
}

EngineLine EngineLine::read(const QByteArray &line)
{
    if (line.trimmed().isEmpty())
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    if (!document.isObject())
        return {Kind::notAnObject, {}, 0};
    QJsonObject object = document.object();
    if (object.contains(QStringLiteral("event")))
        return {Kind::event, std::move(object), 0};
    // Our ids are integers; anything else answers no request of ours (such as the engine's
    // reply to a line it could not read, whose id is null).
    const auto id = jsonInteger(object.value(QStringLiteral("id")));
    if (!id)
        return {Kind::unaddressed, std::move(object), 0};
    return {Kind::answer, std::move(object), *id};
}
