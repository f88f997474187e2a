#include "json/JsonReader.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <cstring>

using namespace Qt::StringLiterals;

namespace JsonReader {

struct Document::State
{
    State()
    {
        // The parser keeps a place per level of nesting it enters: room for all Qt takes.
        if (parser.allocate(initialCapacity, size_t(maxDepth) + 8) != simdjson::SUCCESS)
            throw std::bad_alloc();
    }

    static constexpr size_t initialCapacity = 64 * 1024;
    simdjson::ondemand::parser parser;
    std::unique_ptr<char[]> buffer;
    size_t capacity = 0;
    bool busy = false;
};

namespace {

// The end of the bytes being read on this thread: every string of a document that passed
// simdjson's first stage is closed before it, so a search for a closing quote is bounded by it.
thread_local const char *t_end = nullptr;

Document::State &threadState()
{
    thread_local Document::State state;
    return state;
}

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A scalar's token without the white space simdjson counts with it.
std::string_view scalarToken(value &v)
{
    std::string_view token = v.raw_json_token();
    while (!token.empty() && isSpace(token.back()))
        token.remove_suffix(1);
    return token;
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The closing quote of the string starting after `begin`'s opening quote, and whether it holds
// a backslash.
const char *stringEnd(const char *begin, bool &escaped)
{
    const char *quote = static_cast<const char *>(std::memchr(begin, '"', size_t(t_end - begin)));
    if (!quote)
        throw Malformed{};
    escaped = std::memchr(begin, '\\', size_t(quote - begin)) != nullptr;
    if (!escaped)
        return quote;
    // A backslash takes the byte after it, a quote included.
    const char *at = begin;
    while (at < t_end) {
        if (*at == '\\')
            at += 2;
        else if (*at == '"')
            return at;
        else
            ++at;
    }
    throw Malformed{};
}

// The text of the string content [begin, end) as Qt's reader makes it: UTF-8 (checked whole by
// simdjson) decoded, the escapes Qt knows undone, "\u" escapes one UTF-16 unit each, and any
// other escaped ASCII character taken as itself.
QString unescape(const char *begin, const char *end)
{
    QString out;
    out.reserve(end - begin);
    const char *at = begin;
    while (at < end) {
        const char *backslash = static_cast<const char *>(std::memchr(at, '\\', size_t(end - at)));
        const char *stop = backslash ? backslash : end;
        if (stop > at)
            out.append(QString::fromUtf8(at, stop - at));
        if (!backslash)
            break;
        const unsigned char escaped = static_cast<unsigned char>(backslash[1]);
        at = backslash + 2;
        switch (escaped) {
        case 'b':
            out.append(QChar(0x08));
            break;
        case 'f':
            out.append(QChar(0x0c));
            break;
        case 'n':
            out.append(QChar(0x0a));
            break;
        case 'r':
            out.append(QChar(0x0d));
            break;
        case 't':
            out.append(QChar(0x09));
            break;
        case 'u': {
            if (end - at < 4)
                throw Malformed{};
            char16_t unit = 0;
            for (int i = 0; i < 4; ++i) {
                const int digit = hexDigit(at[i]);
                if (digit < 0)
                    throw Malformed{};
                unit = char16_t(unit * 16 + digit);
            }
            out.append(QChar(unit));
            at += 4;
            break;
        }
        default:
            // Qt takes the escaped byte as a character; a UTF-8 sequence cut by the backslash
            // is then invalid.
            if (escaped >= 0x80)
                throw Malformed{};
            out.append(QChar(char16_t(escaped)));
            break;
        }
    }
    return out;
}

// Whether Qt's reader takes `token` as one number: its scan (a more lenient grammar than
// JSON's) must cover the whole token, and the text must convert as it converts it.
bool qtAcceptsNumber(std::string_view token)
{
    const char *const start = token.data();
    const char *const end = start + token.size();
    const char *at = start;
    bool isInt = true;
    if (at < end && *at == '-')
        ++at;
    if (at < end && *at == '0') {
        ++at;
    } else {
        while (at < end && *at >= '0' && *at <= '9')
            ++at;
    }
    if (at < end && *at == '.') {
        ++at;
        while (at < end && *at >= '0' && *at <= '9') {
            isInt = isInt && *at == '0';
            ++at;
        }
    }
    if (at < end && (*at == 'e' || *at == 'E')) {
        isInt = false;
        ++at;
        if (at < end && (*at == '-' || *at == '+'))
            ++at;
        while (at < end && *at >= '0' && *at <= '9')
            ++at;
    }
    if (at != end)
        return false;
    const QByteArray number = QByteArray::fromRawData(start, token.size());
    bool ok = false;
    if (isInt) {
        (void)number.toLongLong(&ok);
        if (ok)
            return true;
    }
    (void)number.toDouble(&ok);
    return ok;
}

// `bytes` with what Qt's reader takes inside a string and simdjson refuses written as "\u"
// escapes that read the same: a control character, and the byte after a backslash when it is a
// control character or not ASCII (Qt takes that byte alone as the character of its value, so
// "\" and a stray UTF-8 byte is text to Qt).
QByteArray escapeWhatQtTakesRaw(QByteArrayView bytes)
{
    static constexpr char hex[] = "0123456789abcdef";
    QByteArray out;
    out.reserve(bytes.size() + 64);
    bool inString = false;
    bool afterBackslash = false;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (!inString) {
            out.append(c);
            inString = c == '"';
            continue;
        }
        if ((afterBackslash && byte >= 0x80) || byte < 0x20) {
            if (!afterBackslash)
                out.append('\\');
            out.append("u00").append(hex[byte >> 4]).append(hex[byte & 15]);
            afterBackslash = false;
            continue;
        }
        out.append(c);
        if (afterBackslash)
            afterBackslash = false;
        else if (c == '\\')
            afterBackslash = true;
        else if (c == '"')
            inString = false;
    }
    return out;
}

} // namespace

Document::Document(QByteArrayView bytes)
{
    State &own = threadState();
    if (own.busy) {
        m_owned = std::make_unique<State>();
        m_state = m_owned.get();
    } else {
        m_state = &own;
    }
    // Qt's reader skips a byte order mark when anything follows it.
    if (bytes.size() > 3 && bytes.startsWith("\xef\xbb\xbf"))
        bytes = bytes.sliced(3);

    const char *const endBefore = t_end;
    auto iterate = [this](QByteArrayView text) {
        const size_t needed = size_t(text.size()) + simdjson::SIMDJSON_PADDING;
        if (m_state->capacity < needed) {
            m_state->buffer.reset(new char[needed]);
            m_state->capacity = needed;
        }
        if (!text.isEmpty())
            std::memcpy(m_state->buffer.get(), text.data(), size_t(text.size()));
        std::memset(m_state->buffer.get() + text.size(), 0, simdjson::SIMDJSON_PADDING);
        t_end = m_state->buffer.get() + text.size();
        return m_state->parser.iterate(m_state->buffer.get(), size_t(text.size()), m_state->capacity).get(m_document);
    };
    simdjson::error_code error = iterate(bytes);
    if (error == simdjson::UNESCAPED_CHARS || error == simdjson::UTF8_ERROR)
        error = iterate(escapeWhatQtTakesRaw(bytes));
    if (error != simdjson::SUCCESS) {
        t_end = endBefore;
        throw Malformed{};
    }
    m_state->busy = true;
    m_endBefore = endBefore;
}

Document::~Document()
{
    t_end = m_endBefore;
    if (!m_owned)
        m_state->busy = false;
}

Type Document::rootType()
{
    switch (take(m_document.type())) {
    case simdjson::ondemand::json_type::object:
        return Type::object;
    case simdjson::ondemand::json_type::array:
        return Type::array;
    default:
        throw Malformed{};
    }
}

simdjson::ondemand::object Document::rootObject()
{
    return take(m_document.get_object());
}

simdjson::ondemand::array Document::rootArray()
{
    return take(m_document.get_array());
}

void Document::finish()
{
    // Past the last token, the document tells "out of bounds" (and after a failure, where).
    if (m_document.current_location().error() != simdjson::OUT_OF_BOUNDS)
        throw Malformed{};
}

QString decodeString(std::string_view written)
{
    // Most texts are plain ASCII without escapes: widened in one pass (which the compiler
    // vectorises) that also finds out.
    QString text(qsizetype(written.size()), Qt::Uninitialized);
    char16_t *out = reinterpret_cast<char16_t *>(text.data());
    const auto *in = reinterpret_cast<const unsigned char *>(written.data());
    unsigned char high = 0;
    unsigned char backslash = 0;
    for (size_t i = 0; i < written.size(); ++i) {
        const unsigned char byte = in[i];
        out[i] = byte;
        high |= byte;
        backslash |= byte == '\\';
    }
    const bool plain = high < 0x80 && !backslash;
    if (plain)
        return text;
    if (!std::memchr(written.data(), '\\', written.size()))
        return QString::fromUtf8(written.data(), qsizetype(written.size()));
    return unescape(written.data(), written.data() + written.size());
}

bool readBool(value &v)
{
    const std::string_view token = scalarToken(v);
    if (token == "true")
        return true;
    if (token == "false")
        return false;
    throw Malformed{};
}

void validate(value &v, int depth)
{
    switch (typeOf(v)) {
    case Type::object: {
        if (depth + 1 > maxDepth)
            throw Malformed{};
        for (auto member : take(v.get_object())) {
            simdjson::ondemand::field field = take(std::move(member));
            (void)Key(field);
            validate(field.value(), depth + 1);
        }
        return;
    }
    case Type::array: {
        if (depth + 1 > maxDepth)
            throw Malformed{};
        for (auto element : take(v.get_array())) {
            value item = take(std::move(element));
            validate(item, depth + 1);
        }
        return;
    }
    case Type::string:
        (void)readString(v);
        return;
    case Type::boolean:
        (void)readBool(v);
        return;
    case Type::null:
        if (scalarToken(v) != "null")
            throw Malformed{};
        return;
    case Type::number:
        if (!qtAcceptsNumber(scalarToken(v)))
            throw Malformed{};
        return;
    case Type::missing:
        break;
    }
    throw Malformed{};
}

Key::Key(simdjson::ondemand::field &field)
{
    const char *begin = field.key().raw();
    bool escaped = false;
    const char *end = stringEnd(begin, escaped);
    if (!escaped) {
        m_name = std::string_view(begin, size_t(end - begin));
        return;
    }
    m_escaped = true;
    m_unescaped = unescape(begin, end).toStdString();
    m_name = m_unescaped;
}

QString describeMalformed(QByteArrayView bytes)
{
    QJsonParseError error;
    (void)QJsonDocument::fromJson(bytes.toByteArray(), &error);
    if (error.error == QJsonParseError::NoError) // simdjson refused what Qt takes: cannot be
        return u"not valid JSON"_s;
    return u"not valid JSON: "_s + error.errorString() + u" at offset "_s + QString::number(error.offset);
}

} // namespace JsonReader
