#pragma once

#include <QByteArray>
#include <QJsonObject>

// The framing of the engine link: one line per message, cut at "\n". Bytes come in as the
// socket delivers them; whole lines go out one at a time. A line (or an unfinished one) longer
// than the bound is refused, so a peer that never sends a newline cannot grow the buffer
// without end.
class EngineLineReader
{
public:
    enum class Step {
        line,     // `*line` holds the next whole line, without its "\n"
        needMore, // no whole line yet
        tooLong,  // a line, finished or not, is longer than the bound: the link must be dropped
    };

    explicit EngineLineReader(qsizetype maxLineSize)
        : m_maxLineSize(maxLineSize)
    {
    }

    void append(const QByteArray &bytes) { m_buffer.append(bytes); }
    Step next(QByteArray *line);
    void clear() { m_buffer.clear(); }
    qsizetype buffered() const { return m_buffer.size(); }

private:
    QByteArray m_buffer;
    qsizetype m_maxLineSize;
};

// What one line of the engine says.
struct EngineLine
{
    enum class Kind {
        blank,       // only white space: ignored
        notAnObject, // not a JSON object: the link must be dropped
        event,       // has "event": pushed by the engine
        answer,      // has an integer "id": answers that request
        unaddressed, // any other object (an id that is not ours, such as null): ignored
    };

    Kind kind = Kind::blank;
    QJsonObject object;
    qint64 id = 0; // for `answer`

    static EngineLine read(const QByteArray &line);
};
