#pragma once

#include <QByteArrayView>
#include <QString>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include <simdjson.h>

// Reading a JSON document with simdjson's On-Demand parser so that it accepts exactly the
// documents Qt's JSON reader (QJsonDocument::fromJson) accepts, and reads them as Qt does. The
// decoders of large outside documents read through this instead of building a QJsonDocument:
// they decode straight into their own types, at a fraction of the cost.
//
// Qt's reader is more lenient than the JSON grammar, and simdjson is stricter; what differs is
// handled here:
// - numbers: Qt reads "1.", "-.5" and ".5"-like forms and refuses what overflows a double; a
//   number is checked by Qt's own scan and conversion (numbers are rare in the documents read);
// - escapes: Qt reads an unknown escape ("\q") as the character itself, and "\u" escapes one
//   UTF-16 unit at a time (an unpaired surrogate is left to JsonText); texts are unescaped here;
// - control characters are allowed unescaped inside strings, and any byte after a backslash
//   (Qt takes it as the character of its value, a stray UTF-8 byte included): simdjson refuses
//   both, so such a document is read again with them written as "\u" escapes;
// - a UTF-8 byte order mark is skipped when more follows it; nesting is limited to 1024.
//
// On-Demand parsing validates only what is read, so a reader must read every value, including
// those of members it ignores (`validate`). Anything that is not such a document throws
// `Malformed`; `describeMalformed` then gives Qt's own description of what is wrong.
namespace JsonReader {

using simdjson::ondemand::value;

// Thrown for bytes that Qt's JSON reader refuses.
struct Malformed
{
};

enum class Type { missing, null, boolean, number, string, array, object };

// The deepest nesting of arrays and objects Qt's reader takes (the top level counts).
constexpr int maxDepth = 1024;

// One parse of a document. Holds the parser and a padded copy of the bytes (both kept per
// thread between documents), so only one Document per thread at a time does without
// allocating.
class Document
{
public:
    explicit Document(QByteArrayView bytes);
    ~Document();
    Document(const Document &) = delete;
    Document &operator=(const Document &) = delete;

    // The top-level value's type: an object or an array (Qt's reader takes nothing else).
    Type rootType();
    simdjson::ondemand::object rootObject();
    simdjson::ondemand::array rootArray();
    // After the top-level value was read: nothing but white space may follow.
    void finish();

    struct State; // the parser and the padded copy

private:
    State *m_state;
    std::unique_ptr<State> m_owned; // when the thread's own state is in use
    const char *m_endBefore = nullptr;
    simdjson::ondemand::document m_document;
};

// The value of a simdjson result, or Malformed.
template<typename T>
T take(simdjson::simdjson_result<T> &&result)
{
    T out;
    if (std::move(result).get(out) != simdjson::SUCCESS)
        throw Malformed{};
    return out;
}

// A value's first token: the whole of a scalar (with the white space after it), the bracket
// of an array or object.
inline std::string_view tokenOf(value &v)
{
    return v.raw_json_token();
}

// The type of the value a token starts, as Qt's reader tells them apart (anything else is taken
// for a number, which reading it then checks).
inline Type typeOf(std::string_view token)
{
    if (token.empty())
        throw Malformed{};
    switch (token.front()) {
    case '{':
        return Type::object;
    case '[':
        return Type::array;
    case '"':
        return Type::string;
    case 't':
    case 'f':
        return Type::boolean;
    case 'n':
        return Type::null;
    default:
        return Type::number;
    }
}

inline Type typeOf(value &v)
{
    return typeOf(tokenOf(v));
}

// The bytes between the quotes of a string's token, as written.
inline std::string_view writtenString(std::string_view token)
{
    while (token.size() > 2 && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    if (token.size() < 2 || token.front() != '"' || token.back() != '"')
        throw Malformed{};
    return token.substr(1, token.size() - 2);
}

// The text of a string's bytes as written, as Qt reads it.
QString decodeString(std::string_view written);

// Reads a string value (of type string, starting `token`): the bytes between its quotes as
// written. The value must be read, not left to be skipped: simdjson skips a string followed by
// a colon as a member's name, which would hide that the colon is out of place.
inline std::string_view readWrittenString(value &v, std::string_view token)
{
    const std::string_view written = writtenString(token);
    simdjson::ondemand::raw_json_string read;
    if (v.get_raw_json_string().get(read) != simdjson::SUCCESS)
        throw Malformed{};
    return written;
}

// The text of a string value (of type string), as Qt reads it.
inline QString readString(value &v)
{
    return decodeString(readWrittenString(v, tokenOf(v)));
}
// The value of a boolean (of type boolean).
bool readBool(value &v);
// Reads any value whole, so that what it holds is checked; `depth` is the number of arrays
// and objects around it.
void validate(value &v, int depth);

// A member's name. Names are matched as written first: a known name without escapes is found
// without looking for where it ends or decoding it.
class MemberName
{
public:
    // The name as written, from after its opening quote.
    static MemberName written(const char *raw) { return MemberName(raw, {}, true); }
    // The name as Qt reads it, escapes undone.
    static MemberName decoded(std::string_view name) { return MemberName(nullptr, name, false); }

    template<size_t N>
    bool is(const char (&name)[N]) const
    {
        constexpr size_t length = N - 1;
        if (m_written) // the padding after the bytes makes reading past a short name safe
            return std::memcmp(m_raw, name, length) == 0 && m_raw[length] == '"';
        return m_decoded == std::string_view(name, length);
    }

private:
    MemberName(const char *raw, std::string_view decoded, bool written)
        : m_raw(raw)
        , m_decoded(decoded)
        , m_written(written)
    {
    }

    const char *m_raw;
    std::string_view m_decoded;
    bool m_written;
};

// A member's name read whole (its escapes checked and undone).
class Key
{
public:
    explicit Key(simdjson::ondemand::field &field);
    std::string_view name() const { return m_name; }
    bool escaped() const { return m_escaped; }

private:
    std::string_view m_name;
    std::string m_unescaped;
    bool m_escaped = false;
};

// Reads the members of an object in order: `onMember(MemberName, value &)` reads a member it
// knows and returns true; any other member's value is read by `validate`. `depth` is the number
// of arrays and objects around the members' values.
template<typename OnMember>
void readMembers(simdjson::ondemand::object object, int depth, OnMember onMember)
{
    for (auto member : object) {
        simdjson::ondemand::field field = take(std::move(member));
        value &v = field.value();
        if (onMember(MemberName::written(field.key().raw()), v))
            continue;
        const Key key(field);
        if (!key.escaped() || !onMember(MemberName::decoded(key.name()), v))
            validate(v, depth);
    }
}

// Qt's description of why `bytes` are not a JSON document, as "not valid JSON: <what> at
// offset <n>".
QString describeMalformed(QByteArrayView bytes);

} // namespace JsonReader
